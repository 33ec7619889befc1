/*
 * Keeps a stack of routes, each shown by a RouteView that holds the page and, for pop-ups, paints
 * the mask. m_entries runs from bottom to top; push, pop, remove and replace change it, tell the
 * observers, settle visibility and focus, and emit routesChanged. A popped entry stays in the
 * list, marked leaving, while its exit animation runs, and lookups such as topEntry and entryOf
 * skip it. dispose takes the entry out and leaves the widgets to deleteLater. The static helpers
 * find a widget's navigator or route through its parents.
 */
#include "tressel_utils/widgets/route_navigator.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <QVBoxLayout>

// The widget of one route: the page, and for pop-ups the mask around it.
class RouteView final : public QWidget {
public:
    RouteView(Route* route, RouteKind kind, RouteOptions options, QWidget* parent)
        : QWidget(parent), m_route(route), m_kind(kind), m_options(options) {
        // The view owns the route from here on, and coverageOf climbs this parent link from the
        // route to its navigator.
        route->setParent(this);
        // focusTop falls back to the view itself, so it must accept focus; that also lets Escape
        // reach a pop-up with no focusable child.
        setFocusPolicy(Qt::StrongFocus);
        if (isPopup())
            setAttribute(Qt::WA_NoSystemBackground);
        else
            setAutoFillBackground(true);
    }
    ~RouteView() override {
        // The page goes first, so its pages still see their route while they leave.
        delete m_page.data();
    }

    Route* route() const { return m_route; }
    RouteKind kind() const { return m_kind; }
    bool isPopup() const { return m_kind == RouteKind::dialog || m_kind == RouteKind::bottomSheet; }
    QWidget* page() const { return m_page; }
    const RouteOptions& options() const { return m_options; }

    void setPage(QWidget* page) {
        m_page = page;
        page->setParent(this);
        layoutPage();
        // Reparenting hides a widget, so the page has to be shown again.
        page->show();
    }
    void setMaskOpacity(qreal v) {
        m_maskOpacity = v;
        update();
    }
    void layoutPage() {
        if (!m_page) return;
        if (!isPopup()) {
            m_page->setGeometry(rect());
            return;
        }
        // In a 400 by 800 view, a page hinting 300 by 200 is centred at (50, 300) as a dialog, and
        // fills 400 by 200 at (0, 600) as a bottom sheet. A larger hint is cut to the view.
        QSize s = m_page->sizeHint().expandedTo(m_page->minimumSizeHint()).boundedTo(size());
        if (m_kind == RouteKind::bottomSheet) {
            s.setWidth(width());
            m_page->setGeometry(0, height() - s.height(), s.width(), s.height());
        } else {
            m_page->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        }
    }

    std::function<void()> onBarrier;

protected:
    void resizeEvent(QResizeEvent*) override { layoutPage(); }
    void paintEvent(QPaintEvent*) override {
        if (!isPopup()) return;
        QPainter p(this);
        QColor c = m_options.barrierColor;
        c.setAlphaF(c.alphaF() * m_maskOpacity);
        p.fillRect(rect(), c);
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();  // nothing below a route gets the click
        if (isPopup() && m_page && !m_page->geometry().contains(e->position().toPoint()) && onBarrier) onBarrier();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && isPopup() && onBarrier) {
            onBarrier();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    // Tab stays inside a pop-up, whose page below is still visible.
    bool focusNextPrevChild(bool next) override {
        if (!isPopup()) return QWidget::focusNextPrevChild(next);
        QList<QWidget*> chain;
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                chain.append(w);
            }
        }
        // Returning true with nothing to focus keeps Tab from leaving the pop-up.
        if (chain.isEmpty()) return true;
        const int at = chain.indexOf(QApplication::focusWidget());
        const int n = chain.size();
        // Wraps at both ends: with n = 3, going back from 0 gives (0 - 1 + 3) % 3 = 2. When focus
        // is outside the chain, Tab enters at the first widget and Backtab at the last.
        const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : -1) + n) % n;
        chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    Route* m_route;
    QPointer<QWidget> m_page;
    RouteKind m_kind;
    RouteOptions m_options;
    qreal m_maskOpacity = 1.0;
};

// One slot of the stack. The vector holds unique_ptrs, so an Entry's address stays valid while
// others are added or removed; it ends when the entry itself is disposed.
struct RouteNavigator::Entry {
    RouteView* view = nullptr;  // owned through the QObject tree
    Route* route = nullptr;
    tressel::Completer<QVariant> result;
    QPointer<QWidget> focusBefore;
    // Turns null after the animation stops and deletes itself, which is how resizeEvent knows
    // whether a view is moving.
    QPointer<QVariantAnimation> animation;
    bool leaving = false;
};

namespace {
// Takes the future by value, so the coroutine frame holds it even after the Entry is gone.
QCoro::Task<QVariant> awaitResult(tressel::Completer<QVariant>::Future future) {
    co_return co_await future;
}
}  // namespace

RouteNavigator::RouteNavigator(QWidget* parent) : QWidget(parent) {}

RouteNavigator::~RouteNavigator() {
    // Pending results complete empty; observers hear nothing from a navigator going away.
    m_observers.clear();
    for (auto& e : m_entries) {
        if (e->animation) e->animation->stop();
        e->result.complete(QVariant());
    }
    // Pages leave from the top down.
    while (!m_entries.empty()) {
        // Off the list before deletion, so code that runs as the page leaves no longer finds its
        // route here.
        std::unique_ptr<Entry> e = std::move(m_entries.back());
        m_entries.pop_back();
        delete e->view;
    }
}

void RouteNavigator::addObserver(NavigatorObserver* observer) {
    if (observer && !m_observers.contains(observer)) m_observers.append(observer);
}
void RouteNavigator::removeObserver(NavigatorObserver* observer) {
    m_observers.removeAll(observer);
}

RouteNavigator::Entry* RouteNavigator::entryOf(Route* route) const {
    for (const auto& e : m_entries) {
        if (e->route == route && !e->leaving) return e.get();
    }
    return nullptr;
}

RouteNavigator::Entry* RouteNavigator::topEntry() const {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (!(*it)->leaving) return it->get();
    }
    return nullptr;
}

Route* RouteNavigator::currentRoute() const {
    Entry* e = topEntry();
    return e ? e->route : nullptr;
}

QList<Route*> RouteNavigator::routes() const {
    QList<Route*> out;
    for (const auto& e : m_entries) {
        if (!e->leaving) out.append(e->route);
    }
    return out;
}

QWidget* RouteNavigator::pageOf(Route* route) const {
    Entry* e = entryOf(route);
    return e ? e->view->page() : nullptr;
}

bool RouteNavigator::canPop() const {
    return routes().size() > 1;
}

RouteNavigator::Entry* RouteNavigator::install(QWidget* page, QString name, QVariant arguments, RouteKind kind,
                                               RouteOptions options) {
    const bool popup = kind == RouteKind::dialog || kind == RouteKind::bottomSheet;
    auto* route = new Route(std::move(name), std::move(arguments), popup);
    auto entry = std::make_unique<Entry>();
    entry->route = route;
    entry->focusBefore = QApplication::focusWidget();
    entry->view = new RouteView(route, kind, options, this);
    entry->view->setGeometry(rect());
    entry->view->setPage(page);
    Entry* raw = entry.get();
    if (popup && options.barrierDismissible) {
        entry->view->onBarrier = [this, route] {
            // A second click or Escape while the route is leaving finds no entry and does nothing.
            if (entryOf(route)) removeRoute(route);
        };
    }
    // The entry is listed before the page is shown and polished, so code run while the page builds
    // already sees this route as the top one.
    m_entries.push_back(std::move(entry));
    raw->view->show();
    raw->view->raise();
    // Pages build on insertion, not on first paint (see BasePageState).
    page->ensurePolished();
    return raw;
}

Route* RouteNavigator::pushRoute(QWidget* page, QString name, QVariant arguments, RouteKind kind,
                                 RouteOptions options) {
    Entry* previous = topEntry();
    Entry* entry = install(page, std::move(name), std::move(arguments), kind, options);
    Route* route = entry->route;
    // Iterates over a copy, so an observer may add or remove observers while being told.
    for (auto* o : QList(m_observers)) o->didPush(route, previous ? previous->route : nullptr);
    // An observer may have removed the route already; its entry must not be touched then.
    if (entryOf(route)) {
        if (options.animate)
            transitionIn(entry);
        else
            route->setAnimationStatus(Route::AnimationStatus::completed);
    }
    updateVisibility();
    focusTop();
    Q_EMIT routesChanged();
    return route;
}

// Not a coroutine itself: the route is pushed at the call, whether or not the task is awaited.
QCoro::Task<QVariant> RouteNavigator::push(QWidget* page, QString name, QVariant arguments, RouteKind kind,
                                           RouteOptions options) {
    Route* route = pushRoute(page, std::move(name), std::move(arguments), kind, options);
    return result(route);
}

QCoro::Task<QVariant> RouteNavigator::result(Route* route) const {
    // Leaving entries count here, so a result can still be asked for while the route animates out.
    for (const auto& e : m_entries) {
        if (e->route == route) return awaitResult(e->result.future());
    }
    // An unknown route gives an empty value instead of a wait that never ends.
    return []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
}

bool RouteNavigator::pop(QVariant result) {
    if (!canPop()) return false;
    Entry* top = topEntry();
    // Marked first, so the next topEntry call gives the route below, and a nested pop from a
    // callback no longer sees this one. With A and B on the stack, B leaves and below is A.
    top->leaving = true;
    Entry* below = topEntry();
    top->result.complete(std::move(result));
    for (auto* o : QList(m_observers)) o->didPop(top->route, below ? below->route : nullptr);
    updateVisibility();
    // Needs the leaving entry still listed to read its focusBefore, so the exit transition starts
    // afterwards.
    focusTop();
    // Last use of top: with no duration the entry is disposed inside this call.
    transitionOut(top);
    Q_EMIT routesChanged();
    return true;
}

// Stops at the last route even if the predicate rejects it, as canPop is then false.
void RouteNavigator::popUntil(const std::function<bool(Route*)>& predicate) {
    while (canPop() && !predicate(currentRoute())) pop();
}

void RouteNavigator::removeRoute(Route* route) {
    Entry* entry = entryOf(route);
    if (!entry) return;
    // The top route gets a pop with an empty result and an exit transition; one lower down, or the
    // only one, goes at once without a transition.
    if (entry == topEntry() && routes().size() > 1) {
        // Removing the top route is a pop for everyone watching.
        pop();
        return;
    }
    entry->leaving = true;
    Entry* below = nullptr;
    for (const auto& e : m_entries) {
        if (e.get() == entry) break;
        if (!e->leaving) below = e.get();
    }
    entry->result.complete(QVariant());
    for (auto* o : QList(m_observers)) o->didRemove(route, below ? below->route : nullptr);
    dispose(entry);
    updateVisibility();
    focusTop();
    Q_EMIT routesChanged();
}

Route* RouteNavigator::replace(QWidget* page, QString name, QVariant arguments, RouteKind kind) {
    Entry* old = topEntry();
    // Marking the old route first keeps it out of topEntry and routes while the new page is
    // installed.
    if (old) old->leaving = true;
    Entry* entry = install(page, std::move(name), std::move(arguments), kind, {});
    Route* route = entry->route;
    route->setAnimationStatus(Route::AnimationStatus::completed);
    if (old) {
        old->result.complete(QVariant());
        for (auto* o : QList(m_observers)) o->didReplace(route, old->route);
        dispose(old);
    }
    updateVisibility();
    focusTop();
    Q_EMIT routesChanged();
    return route;
}

Route* RouteNavigator::pushAndRemoveUntil(QWidget* page, QString name, QVariant arguments,
                                          const std::function<bool(Route*)>& predicate, RouteKind kind) {
    Route* route = pushRoute(page, std::move(name), std::move(arguments), kind);
    for (;;) {
        // Read again on each round because a removal changes the indexes. With A, B, C and a new
        // D, and a predicate true for A, C goes, then B, and the loop ends at A.
        const QList<Route*> all = routes();
        const int at = all.indexOf(route);
        // at is 0 when nothing lies below and -1 when the new route itself is gone.
        if (at <= 0 || predicate(all[at - 1])) break;
        removeRoute(all[at - 1]);
    }
    return route;
}

void RouteNavigator::transitionIn(Entry* entry) {
    Route* route = entry->route;
    const bool popup = route->isPopup();
    // Integer division: a duration of 300 gives a pop-up 150, and 1 gives 0, which completes at
    // once below.
    const int ms = popup ? m_duration / 2 : m_duration;
    route->setAnimationStatus(Route::AnimationStatus::forward);
    if (ms <= 0) {
        route->setAnimationStatus(Route::AnimationStatus::completed);
        return;
    }
    auto* anim = new QVariantAnimation(entry->view);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    RouteView* view = entry->view;
    const RouteKind kind = view->kind();
    connect(anim, &QVariantAnimation::valueChanged, view, [this, view, kind](const QVariant& v) {
        // A page slides in from the right, a full-screen dialog from the bottom; at width 400, t =
        // 0.25 puts a page at x = 300. Pop-ups stay put and fade their mask.
        const qreal t = v.toReal();
        if (kind == RouteKind::page)
            view->move(int((1.0 - t) * width()), 0);
        else if (kind == RouteKind::fullscreenDialog)
            view->move(0, int((1.0 - t) * height()));
        else
            view->setMaskOpacity(t);
    });
    connect(anim, &QVariantAnimation::finished, view, [this, route] {
        if (Entry* e = entryOf(route)) {
            e->view->move(0, 0);
            e->view->setMaskOpacity(1.0);
        }
        route->setAnimationStatus(Route::AnimationStatus::completed);
        // The route counts as opaque only from the completed status on, so the views below can be
        // hidden now.
        updateVisibility();
    });
    entry->animation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void RouteNavigator::transitionOut(Entry* entry) {
    Route* route = entry->route;
    // The route may be popped while still sliding in; its entry animation must not go on moving
    // the view against the exit one.
    if (entry->animation) entry->animation->stop();
    route->setAnimationStatus(Route::AnimationStatus::reverse);
    const int ms = route->isPopup() ? m_duration / 2 : m_duration;
    if (ms <= 0) {
        route->setAnimationStatus(Route::AnimationStatus::dismissed);
        dispose(entry);
        return;
    }
    auto* anim = new QVariantAnimation(entry->view);
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::InCubic);
    RouteView* view = entry->view;
    const RouteKind kind = view->kind();
    // Clicks pass through the leaving view to what lies beneath.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(anim, &QVariantAnimation::valueChanged, view, [this, view, kind](const QVariant& v) {
        const qreal t = v.toReal();
        if (kind == RouteKind::page)
            view->move(int((1.0 - t) * width()), 0);
        else if (kind == RouteKind::fullscreenDialog)
            view->move(0, int((1.0 - t) * height()));
        else
            view->setMaskOpacity(t);
    });
    connect(anim, &QVariantAnimation::finished, this, [this, route] {
        route->setAnimationStatus(Route::AnimationStatus::dismissed);
        // Looked up by route, since the entry may have been disposed by a listener of the status
        // change.
        for (const auto& e : m_entries) {
            if (e->route == route) {
                dispose(e.get());
                break;
            }
        }
    });
    entry->animation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void RouteNavigator::dispose(Entry* entry) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto& e) { return e.get() == entry; });
    if (it == m_entries.end()) return;
    // Holds the Entry alive until this function returns; the caller's pointer is dead afterwards.
    std::unique_ptr<Entry> owned = std::move(*it);
    m_entries.erase(it);
    if (owned->animation) owned->animation->stop();
    owned->result.complete(QVariant());
    owned->view->hide();
    // Later, not now: the caller may be running inside this route's own widgets.
    owned->view->deleteLater();
}

void RouteNavigator::updateVisibility() {
    // Everything from the topmost settled full page up is visible; a full page still
    // sliding in keeps the one below it visible.
    bool covered = false;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        Entry* e = it->get();
        e->view->setVisible(!covered);
        if (covered) continue;
        const bool opaque =
            !e->route->isPopup() && !e->leaving && e->route->animationStatus() == Route::AnimationStatus::completed;
        if (opaque) covered = true;
    }
}

void RouteNavigator::focusTop() {
    Entry* top = topEntry();
    if (!top) return;
    // Back on a route: give focus back where it was when the route above was pushed.
    for (const auto& e : m_entries) {
        if (e->leaving && e->focusBefore && top->view->isAncestorOf(e->focusBefore)) {
            e->focusBefore->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (QWidget* f = QApplication::focusWidget(); f && top->view->isAncestorOf(f)) return;
    QWidget* page = top->view->page();
    const auto takesFocus = [&](QWidget* w) {
        return w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(top->view);
    };
    if (page && takesFocus(page)) {
        page->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Qt's focus chain is a ring, so the walk ends when it comes back to the page.
    for (QWidget* w = page ? page->nextInFocusChain() : nullptr; w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w)) continue;
        if (takesFocus(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    top->view->setFocus(Qt::OtherFocusReason);
}

void RouteNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const auto& e : m_entries) {
        // A sliding view takes only the new size, because setGeometry would snap it to its end
        // position.
        if (!e->animation)
            e->view->setGeometry(rect());
        else
            e->view->resize(size());
    }
}

RouteNavigator::Coverage RouteNavigator::coverageOf(Route* route) {
    auto* view = route ? qobject_cast<QWidget*>(route->parent()) : nullptr;
    auto* nav = view ? qobject_cast<RouteNavigator*>(view->parentWidget()) : nullptr;
    if (!nav) return Coverage::none;
    Coverage cover = Coverage::none;
    bool above = false;
    for (const auto& e : nav->m_entries) {
        if (e->route == route) {
            above = true;
            continue;
        }
        if (!above || e->leaving) continue;
        if (!e->route->isPopup()) return Coverage::page;
        cover = Coverage::popup;
    }
    return cover;
}

RouteNavigator* RouteNavigator::of(const QWidget* widget) {
    // Starts at the parent, so a navigator passed in finds the one around it, not itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* n = qobject_cast<RouteNavigator*>(w)) return n;
    }
    return nullptr;
}

Route* RouteNavigator::routeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // RouteView has no Q_OBJECT, so qobject_cast cannot be used here.
        if (auto* v = dynamic_cast<const RouteView*>(w)) return v->route();
    }
    return nullptr;
}
