#pragma once
// A one-line input with a hint. The hint is both the placeholder and the accessible name, so
// a screen reader says what the field is for.

#include <QLineEdit>
#include <QWidget>

class QToolButton;

class TextField final : public QWidget {
    Q_OBJECT
public:
    explicit TextField(const QString& hint = QString(), QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString hint() const;
    void setHint(const QString& hint);

    // Password fields hide what is typed; a button next to the field shows it. Its labels are
    // the app's "showPassword"/"hidePassword" texts in the current language unless given.
    void setPassword(bool password, const QString& showLabel = QString(), const QString& hideLabel = QString());
    bool isRevealed() const;
    void setRevealed(bool revealed);

    void setError(const QString& error);
    QLineEdit* lineEdit() const { return m_edit; }

Q_SIGNALS:
    void textChanged(const QString& text);
    void submitted();

private:
    void updateRevealButton();

    QLineEdit* m_edit;
    QToolButton* m_reveal = nullptr;
    QString m_showLabel;
    QString m_hideLabel;
};
