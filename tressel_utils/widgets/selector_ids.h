#pragma once
// Parts of a screen that rebuild only when the controller notifies one of their ids.

#include "tressel_utils/base_controller.h"
#include "tressel_utils/widgets/provider_state_builder.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

// Rebuilds in the next frame after a notification, and only when the summed tags of its ids
// differ from the sum it last built with.
class SelectorIds final : public QWidget {
    Q_OBJECT
public:
    // builder gets the current child (null the first time) and returns it, updated in place,
    // or a new widget that replaces it.
    using Builder = std::function<QWidget*(QWidget* previous)>;

    SelectorIds(NotifyMixin* controller, QStringList ids, Builder builder, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    int buildCount() const { return m_builds; }
    const QStringList& ids() const { return m_ids; }

private:
    void onNotified();
    void rebuildIfChanged();
    void build();

    QPointer<NotifyMixin> m_controller;
    QStringList m_ids;
    Builder m_builder;
    QPointer<QWidget> m_child;
    int m_value = 0;
    int m_builds = 0;
    bool m_dirty = false;
};

// Non-template part of BaseWidget.
class BaseWidgetBase : public QWidget {
    Q_OBJECT
public:
    explicit BaseWidgetBase(QWidget* parent = nullptr);
    SelectorIds* selector() const { return m_selector; }
    // Builds now if it has not yet (it otherwise builds in the next frame or when shown).
    void ensureBuilt();

protected:
    bool event(QEvent* event) override;
    virtual SelectorIds* createSelector() = 0;

private:
    SelectorIds* m_selector = nullptr;
    bool m_building = false;
};

// A part of a screen bound to the nearest controller of type C: observeIds() says which
// notifications rebuild it, buildWidget() builds or updates its content.
template <class C>
class BaseWidget : public BaseWidgetBase {
public:
    using BaseWidgetBase::BaseWidgetBase;

protected:
    virtual QStringList observeIds() const = 0;
    virtual QWidget* buildWidget(C* controller, QWidget* previous) = 0;

    SelectorIds* createSelector() override {
        C* controller = rc<C>(this);
        if (!controller) return nullptr;
        return new SelectorIds(controller, observeIds(),
                               [this, controller](QWidget* previous) { return buildWidget(controller, previous); });
    }
};
