#pragma once
// Base of a stateful page: builds its ProviderStateBuilder from pageIndex(),
// createController() and providerStateBuild() when it is inserted, and is kept while off
// screen in a PageView.

#include "tressel_utils/widgets/provider_state_builder.h"

#include <QWidget>

#include <optional>

class PageMixin {
public:
    virtual ~PageMixin() = default;
    // The page's index in an enclosing PageView; none outside one.
    virtual std::optional<int> pageIndex() const { return std::nullopt; }
};

class BasePageStateBase : public QWidget, public PageMixin {
    Q_OBJECT
public:
    explicit BasePageStateBase(QWidget* parent = nullptr);
    // Builds now unless built already; the navigator and the page view do it on insertion.
    void ensureBuilt();
    ProviderStateHolder* provider() const { return m_provider; }

protected:
    bool event(QEvent* event) override;
    virtual ProviderStateHolder* getProviderWidget() = 0;

private:
    ProviderStateHolder* m_provider = nullptr;
};

template <class C>
class BasePageState : public BasePageStateBase {
public:
    using BasePageStateBase::BasePageStateBase;

    C* controller() const { return m_typed ? m_typed->controller() : nullptr; }

protected:
    virtual C* createController() = 0;
    virtual QWidget* providerStateBuild(C* controller) = 0;

    ProviderStateHolder* getProviderWidget() override {
        m_typed = new ProviderStateBuilder<C>(
            pageIndex(), [this] { return createController(); }, [this](C* c) { return providerStateBuild(c); });
        return m_typed;
    }

private:
    ProviderStateBuilder<C>* m_typed = nullptr;
};
