/*
 * Draws a rounded white card and, when it is activatable, turns a left click, Enter, Space or an
 * assistive press into the same clicked() signal. m_activatable is the one switch: the input
 * handlers and the accessible interface read it at each use, so setActivatable() takes effect at
 * once. The accessibility factory is installed with the first card.
 */
#include "common_widgets/card_container.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// An acting card is a button to assistive technology, with a press action; a plain one groups.
class CardAccessible final : public QAccessibleWidget {
public:
    explicit CardAccessible(CardContainer* card) : QAccessibleWidget(card) {}
    CardContainer* card() const { return static_cast<CardContainer*>(widget()); }
    QAccessible::Role role() const override {
        return card()->isActivatable() ? QAccessible::Button : QAccessible::Grouping;
    }
    QStringList actionNames() const override {
        return card()->isActivatable() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && card()->isActivatable()) Q_EMIT card()->clicked();
    }
};

// Returning nullptr for other classes lets Qt go on to its other factories. CardContainer is
// final, so the name match makes the cast exact.
QAccessibleInterface* cardAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CardContainer") && object && object->isWidgetType()) {
        return new CardAccessible(static_cast<CardContainer*>(object));
    }
    return nullptr;
}

}  // namespace

CardContainer::CardContainer(QWidget* parent) : QFrame(parent) {
    // The static initialiser runs once per process, so further cards do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(cardAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    setAttribute(Qt::WA_StyledBackground, false);
}

void CardContainer::setActivatable(bool on, const QString& name) {
    m_activatable = on;
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!name.isEmpty()) setAccessibleName(name);
}

void CardContainer::setRadius(int radius) {
    m_radius = radius;
    update();
}

void CardContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel outline on pixel centres; on the bare rectangle half
    // of it would be clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(path, Qt::white);
    p.setPen(QPen(hasFocus() ? QColor(0x2f, 0x6b, 0xff) : QColor(0xe6, 0xe8, 0xec), hasFocus() ? 2 : 1));
    p.drawPath(path);
}

void CardContainer::mouseReleaseEvent(QMouseEvent* event) {
    // The widget that took the press also gets the release, so the position check lets the user
    // cancel by dragging off the card.
    if (m_activatable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void CardContainer::keyPressEvent(QKeyEvent* event) {
    if (m_activatable
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}
