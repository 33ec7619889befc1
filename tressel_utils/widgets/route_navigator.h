#pragma once
// A stack of routes drawn on top of each other: full pages hide what is below them,
// pop-up routes (dialogs, sheets) cover it partly behind a mask. The app's router sits on it.

#include "engine/completer.h"
#include "tressel_utils/route.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;
class RouteView;

enum class RouteKind {
    page,              // full page, slides in from the right
    fullscreenDialog,  // full page, rises from the bottom
    dialog,            // pop-up, centred over a mask
    bottomSheet,       // pop-up, at the bottom over a mask
};

struct RouteOptions {
    // Pop-ups: a click on the mask or Escape pops the route with no result.
    bool barrierDismissible = true;
    QColor barrierColor = QColor(0, 0, 0, 138);
    bool animate = true;
};

class RouteNavigator final : public QWidget {
    Q_OBJECT
public:
    explicit RouteNavigator(QWidget* parent = nullptr);
    ~RouteNavigator() override;

    void addObserver(NavigatorObserver* observer);
    void removeObserver(NavigatorObserver* observer);

    // Takes ownership of page. Completes with the value the route is popped with; with an
    // invalid QVariant when it is popped without one, removed, replaced or the navigator goes.
    QCoro::Task<QVariant> push(QWidget* page, QString name, QVariant arguments = {}, RouteKind kind = RouteKind::page,
                               RouteOptions options = {});
    // The same, giving the route instead of the result.
    Route* pushRoute(QWidget* page, QString name, QVariant arguments = {}, RouteKind kind = RouteKind::page,
                     RouteOptions options = {});
    QCoro::Task<QVariant> result(Route* route) const;

    bool canPop() const;
    // Pops the top route unless it is the last one.
    bool pop(QVariant result = {});
    // Pops until predicate(top) holds or only one route is left.
    void popUntil(const std::function<bool(Route*)>& predicate);
    void popToRoot() {
        popUntil([](Route*) { return false; });
    }
    // Replaces the top route without a transition; observers hear didReplace only.
    Route* replace(QWidget* page, QString name, QVariant arguments = {}, RouteKind kind = RouteKind::page);
    // Removes a route anywhere in the stack.
    void removeRoute(Route* route);
    // Pushes, then removes the routes below until predicate(route) holds.
    Route* pushAndRemoveUntil(QWidget* page, QString name, QVariant arguments,
                              const std::function<bool(Route*)>& predicate, RouteKind kind = RouteKind::page);

    Route* currentRoute() const;
    QList<Route*> routes() const;
    QWidget* pageOf(Route* route) const;

    // Milliseconds for page transitions (pop-ups use half); 0 switches at once.
    void setTransitionDuration(int ms) { m_duration = ms; }
    int transitionDuration() const { return m_duration; }

    // What lies above a route: nothing, only pop-ups, or a full page.
    enum class Coverage { none, popup, page };
    static Coverage coverageOf(Route* route);

    static RouteNavigator* of(const QWidget* widget);
    // The route a widget is shown in, if any.
    static Route* routeOf(const QWidget* widget);

Q_SIGNALS:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry;
    Entry* entryOf(Route* route) const;
    Entry* topEntry() const;
    Entry* install(QWidget* page, QString name, QVariant arguments, RouteKind kind, RouteOptions options);
    void transitionIn(Entry* entry);
    void transitionOut(Entry* entry);
    void finish(Entry* entry, QVariant result);
    void dispose(Entry* entry);
    void updateVisibility();
    void focusTop();

    std::vector<std::unique_ptr<Entry>> m_entries;  // bottom first; includes routes leaving
    QList<NavigatorObserver*> m_observers;
    int m_duration = 250;
};
