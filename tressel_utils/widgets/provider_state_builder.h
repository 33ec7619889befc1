#pragma once
// Creates a page's controller once, keeps it for the life of the page, makes it reachable
// from the widgets below (rc<C>) and wraps the page in its lifecycle observer.

#include "tressel_utils/base_controller.h"
#include "tressel_utils/widgets/lifecycle_observer_widget.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderStateHolder : public QWidget {
    Q_OBJECT
public:
    // Delivers the page's remaining lifecycle, then disposes and deletes the controller.
    ~ProviderStateHolder() override;

    BaseController* baseController() const { return m_controller; }
    LifecycleObserverWidget* observer() const { return m_observer; }
    std::optional<int> pageIndex() const { return m_pageIndex; }
    QWidget* child() const { return m_observer ? m_observer->child() : nullptr; }

protected:
    // Takes ownership of controller.
    ProviderStateHolder(std::optional<int> pageIndex, BaseController* controller, QWidget* parent);
    void setChild(QWidget* child);

private:
    std::optional<int> m_pageIndex;
    QPointer<BaseController> m_controller;
    LifecycleObserverWidget* m_observer = nullptr;
};

template <class C>
class ProviderStateBuilder final : public ProviderStateHolder {
public:
    // The child is built right after the controller, with the controller at hand.
    ProviderStateBuilder(std::optional<int> pageIndex, const std::function<C*()>& createController,
                         const std::function<QWidget*(C*)>& buildChild, QWidget* parent = nullptr)
        : ProviderStateHolder(pageIndex, createController(), parent) {
        if (buildChild) setChild(buildChild(controller()));
    }

    C* controller() const { return static_cast<C*>(baseController()); }
};

// The nearest controller of type C above widget (the widget's own holder included), or null.
// Reading it does not subscribe to its notifications.
template <class C>
C* rc(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* holder = qobject_cast<const ProviderStateHolder*>(w)) {
            if (auto* c = dynamic_cast<C*>(holder->baseController())) return c;
        }
    }
    return nullptr;
}
