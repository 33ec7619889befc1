#pragma once
// A custom-painted area that acts when tapped: a real button for screen readers (its
// accessible name is its text), reachable with Tab, pressed with Enter, Return or Space,
// and drawn with a focus ring while it has the keyboard.

#include <QAbstractButton>

#include <optional>

class TapItem : public QAbstractButton {
    Q_OBJECT
public:
    explicit TapItem(QWidget* parent = nullptr);

    // Where the last tap happened, in this widget's coordinates; none for a key press.
    std::optional<QPoint> lastTapPos() const { return m_lastTap; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The focus ring around r; call at the end of paintEvent.
    void paintFocusRing(QPainter& painter, const QRectF& r, qreal radius) const;
    // A light tint while hovered or pressed.
    QColor pressTint() const;

private:
    std::optional<QPoint> m_lastTap;
};
