#pragma once
// The filled call-to-action button of every screen. A real push button: its accessible name
// is its text, Enter and Space press it when focused.

#include <QColor>
#include <QPushButton>

class PrimaryButton final : public QPushButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString& text = QString(), QWidget* parent = nullptr);

    // While busy the button is disabled and shows busyText (or its own text) instead.
    void setBusy(bool busy, const QString& busyText = QString());
    bool isBusy() const { return m_busy; }

    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color{0x2f, 0x6b, 0xff};
    bool m_busy = false;
    QString m_idleText;
};
