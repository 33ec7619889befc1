#pragma once
// A line of text with a copy mark: pressing it (click, Enter or Space) puts the value on the
// clipboard and shows the toast copySuccess. One push button named by its visible text.

#include <QAbstractButton>

class CopyRow final : public QAbstractButton {
    Q_OBJECT
public:
    // text is shown; value is copied (the text itself when value is empty).
    explicit CopyRow(const QString& text = QString(), const QString& value = QString(), QWidget* parent = nullptr);

    void setContent(const QString& text, const QString& value = QString());
    QString value() const { return m_value.isEmpty() ? text() : m_value; }
    // Replaces the toast text (copySuccess by default).
    void setToastText(const QString& text) { m_toast = text; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void copied(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void copy();

    QString m_value;
    QString m_toast;
};
