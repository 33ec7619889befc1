#pragma once
// A rounded white card around a screen's content. A card that acts (opens something) is
// focusable, named for screen readers by what it shows, and pressed with Enter or Space.

#include <QFrame>

class CardContainer final : public QFrame {
    Q_OBJECT
public:
    explicit CardContainer(QWidget* parent = nullptr);

    // Makes the card a keyboard-reachable control with this accessible name.
    void setActivatable(bool on, const QString& accessibleName = QString());
    bool isActivatable() const { return m_activatable; }
    void setRadius(int radius);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_activatable = false;
    int m_radius = 12;
};
