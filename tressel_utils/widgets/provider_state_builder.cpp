/*
 * Owns a page's controller and the observer that reports lifecycle to it; the page's content
 * becomes the observer's child.
 */
#include "tressel_utils/widgets/provider_state_builder.h"

#include <QVBoxLayout>

ProviderStateHolder::ProviderStateHolder(std::optional<int> pageIndex, BaseController* controller, QWidget* parent)
    : QWidget(parent), m_pageIndex(pageIndex), m_controller(controller) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_observer = new LifecycleObserverWidget(controller, pageIndex, this);
    layout->addWidget(m_observer);
}

ProviderStateHolder::~ProviderStateHolder() {
    // The observer delivers onPageDispose on its way out; only then is the controller done.
    delete m_observer;
    m_observer = nullptr;
    // The QPointer is null if the controller was deleted elsewhere. dispose runs before delete,
    // while overrides in derived classes can still be reached.
    if (BaseController* c = m_controller) {
        c->dispose();
        delete c;
    }
}

void ProviderStateHolder::setChild(QWidget* child) {
    if (m_observer) m_observer->setChild(child);
}
