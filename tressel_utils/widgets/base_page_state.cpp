/*
 * Hosts a page's provider widget in a margin-free layout and builds it once, on Qt's Polish event
 * or an earlier ensureBuilt call, because the constructor cannot reach a subclass's
 * getProviderWidget.
 */
#include "tressel_utils/widgets/base_page_state.h"

#include <QEvent>
#include <QVBoxLayout>

BasePageStateBase::BasePageStateBase(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void BasePageStateBase::ensureBuilt() {
    if (m_provider) return;
    m_provider = getProviderWidget();
    if (m_provider) layout()->addWidget(m_provider);
}

bool BasePageStateBase::event(QEvent* event) {
    if (event->type() == QEvent::Polish) ensureBuilt();
    return QWidget::event(event);
}
