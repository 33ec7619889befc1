/*
 * Runs pages through a real navigator, page view and selector widgets in a shown window, and
 * checks the lifecycle events and rebuild counts that result. Recorder appends state names to a
 * list owned by the test; a test acts, calls settle(), then often uses take() so the next check
 * sees just the newest events. Pages gives a navigator with instant transitions and the lifecycle
 * observer attached, and Shell puts a three-page PageView on it. The controllers belong to the
 * widgets, so deleting a page also ends its controller.
 */
#include "tressel_utils/base_controller.h"
#include "tressel_utils/frame_scheduler.h"
#include "tressel_utils/lifecycle_route_observer.h"
#include "tressel_utils/widgets/base_page_state.h"
#include "tressel_utils/widgets/page_view.h"
#include "tressel_utils/widgets/provider_state_builder.h"
#include "tressel_utils/widgets/route_navigator.h"
#include "tressel_utils/widgets/selector_ids.h"

#include <QApplication>
#include <QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/run_task.h"

#include <chrono>

// Found by argument-dependent lookup in the namespace of QString, which is the global one. Inside
// the unnamed namespace below, the test library would not find it.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        // processEvents() alone leaves deleteLater() requests pending when no event loop is
        // running, so they are sent by hand. A widget given up that way would otherwise still
        // exist when the test looks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

using testsupport::runTask;

// Records every lifecycle event it is given, into a log that outlives it.
class Recorder final : public BaseController {
public:
    explicit Recorder(QStringList* log) : m_log(log) {
        connect(this, &LifecycleMixin::lifecycleStateChanged, this,
                [this](LifecycleState s) { m_log->append(lifecycleStateName(s)); });
    }
    QStringList shouldNotifyIds() const override { return {"title", "other"}; }
    void onPageContextReady(const QString& route, const QVariant&) override { routeName = route; }
    QString routeName;

private:
    QStringList* m_log;
};

// With an index the page is one of a PageView and waits for the view to start it; without one it
// follows its route, or starts by itself when it has none.
QWidget* recordedPage(QStringList* log, std::optional<int> index = std::nullopt) {
    return new ProviderStateBuilder<Recorder>(
        index, [log] { return new Recorder(log); }, [](Recorder*) { return new QLabel("page"); });
}

// Takes and clears what a log gathered.
QStringList take(QStringList& log) {
    return std::exchange(log, {});
}

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        nav = new RouteNavigator(&window);
        nav->setGeometry(window.rect());
        nav->setTransitionDuration(0);
        nav->addObserver(&LifecycleRouteObserver::instance());
        window.show();
        // Focus and key checks need an active window. The result of the wait is dropped, so a
        // window that stays inactive shows up later as a failed focus check.
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }
    // Logs outlive the window, whose pages write to them while they go.
    QStringList log, root, top, a, b;
    QStringList logs[3];
    QWidget window;
    RouteNavigator* nav = nullptr;
};

TEST_F(Pages, PageWithoutRouteStillStartsAndEnds) {
    auto* page = recordedPage(&log);
    // Inserted without the navigator, so there is no route and no onPageContextReady.
    page->setParent(&window);
    settle();
    EXPECT_EQ(take(log), (QStringList{"onPageInit", "onPagePostFrame", "onPageStart", "onPageResume"}));
    // No settle() follows: pause, stop and dispose must all be logged before delete returns.
    delete page;
    EXPECT_EQ(take(log), (QStringList{"onPagePause", "onPageStop", "onPageDispose"}));
}

TEST_F(Pages, DialogPausesThePageAndClosingItOnlyResumes) {
    nav->pushRoute(recordedPage(&log), "/", QVariantMap{{"a", 1}});
    settle();
    EXPECT_EQ(take(log),
              (QStringList{"onPageInit", "onPageContextReady", "onPagePostFrame", "onPageStart", "onPageResume"}));

    nav->pushRoute(new QLabel("dialog"), "dialog", {}, RouteKind::dialog);
    settle();
    EXPECT_EQ(take(log), QStringList{"onPagePause"});
    ASSERT_TRUE(nav->pop());
    settle();
    EXPECT_EQ(take(log), QStringList{"onPageResume"});
}

TEST_F(Pages, FullPageStopsThePageAndPoppingBackStartsIt) {
    nav->pushRoute(recordedPage(&root), "/");
    settle();
    take(root);

    nav->pushRoute(recordedPage(&top), "/myOrder");
    settle();
    EXPECT_EQ(take(root), (QStringList{"onPagePause", "onPageStop"}));
    EXPECT_EQ(take(top),
              (QStringList{"onPageInit", "onPageContextReady", "onPagePostFrame", "onPageStart", "onPageResume"}));

    ASSERT_TRUE(nav->pop());
    settle();
    EXPECT_EQ(take(top), (QStringList{"onPagePause", "onPageStop", "onPageLeaveAnimationEnd", "onPageDispose"}));
    EXPECT_EQ(take(root), (QStringList{"onPageStart", "onPageResume"}));
}

TEST_F(Pages, RemovedRouteBelowStopsAndTheRevealedRouteStarts) {
    nav->pushRoute(recordedPage(&a), "/");
    Route* middle = nav->pushRoute(recordedPage(&b), "/b");
    nav->pushRoute(new QLabel("top"), "/c");
    settle();
    take(a);
    take(b);
    nav->removeRoute(middle);
    settle();
    EXPECT_EQ(take(b), QStringList{"onPageDispose"});  // already stopped below /c
    // The route below the removed one is told to start, as the observer contract says.
    EXPECT_EQ(take(a), (QStringList{"onPageStart", "onPageResume"}));
    EXPECT_EQ(nav->routes().size(), 2);
}

TEST_F(Pages, PageCoveredBeforeItsFirstFrameWaitsUntilRevealed) {
    // No settle() between the pushes, so /a and /b are covered before their first frame. They
    // still get init, context and post-frame, but the start is held back.
    nav->pushRoute(new QLabel("root"), "/");
    nav->pushRoute(recordedPage(&a), "/a");
    nav->pushRoute(recordedPage(&b), "/b", {}, RouteKind::dialog);
    nav->pushRoute(new QLabel("full"), "/full");  // all in one step
    settle();
    EXPECT_EQ(take(a), (QStringList{"onPageInit", "onPageContextReady", "onPagePostFrame"}));
    EXPECT_EQ(take(b), (QStringList{"onPageInit", "onPageContextReady", "onPagePostFrame"}));
    // Popping /full reveals the dialog /b, which starts. /a stays silent, though a dialog does not
    // hide it, until /b is popped as well.
    nav->pop();
    settle();
    EXPECT_EQ(take(b), (QStringList{"onPageStart", "onPageResume"}));
    EXPECT_TRUE(a.isEmpty());
    nav->pop();
    settle();
    EXPECT_EQ(take(a), (QStringList{"onPageStart", "onPageResume"}));
}

TEST_F(Pages, PageUnderADialogFromItsFirstFrameStartsPaused) {
    nav->pushRoute(recordedPage(&a), "/");
    // Unlike a full page, a dialog does not hold back the start: the page goes through start and
    // resume and then gets its pause. Popping gives a resume alone, because the page was not
    // stopped.
    nav->pushRoute(new QLabel("dialog"), "d", {}, RouteKind::dialog);
    settle();
    EXPECT_EQ(take(a), (QStringList{"onPageInit", "onPageContextReady", "onPagePostFrame", "onPageStart",
                                    "onPageResume", "onPagePause"}));
    nav->pop();
    settle();
    EXPECT_EQ(take(a), QStringList{"onPageResume"});
}

TEST_F(Pages, ContextReadyCarriesTheRouteNameAndArguments) {
    nav->pushRoute(recordedPage(&log), "/setEmail", QVariantMap{{"isChange", true}});
    settle();
    auto* holder = qobject_cast<ProviderStateHolder*>(nav->pageOf(nav->currentRoute()));
    ASSERT_TRUE(holder);
    EXPECT_EQ(static_cast<Recorder*>(holder->baseController())->routeName, "/setEmail");
    EXPECT_EQ(nav->currentRoute()->arguments().toMap().value("isChange"), true);
}

TEST_F(Pages, TransitionEndsReachThePage) {
    // Real time makes the stop at the pop and the leave event at the end of the slide separate
    // moments, so the checks poll instead of calling settle().
    nav->setTransitionDuration(60);
    nav->pushRoute(new QLabel("root"), "/");
    nav->pushRoute(recordedPage(&log), "/x");
    QTRY_VERIFY(log.contains("onPageEnterAnimationEnd"));
    nav->pop();
    QTRY_VERIFY(log.contains("onPageDispose"));
    const int leave = int(log.indexOf("onPageLeaveAnimationEnd"));
    // indexOf() gives -1 for a missing entry, which would pass the next comparison as smaller, so
    // this check has to come first.
    ASSERT_GE(leave, 0);
    EXPECT_LT(leave, log.indexOf("onPageDispose"));
    EXPECT_LT(log.indexOf("onPageStop"), leave);  // stopped when popped, before the slide ends
}

TEST_F(Pages, PushCompletesWithThePopResult) {
    nav->pushRoute(new QLabel("root"), "/");
    auto result = nav->push(new QLabel("picker"), "/pick");
    nav->pop(QVariant(42));
    EXPECT_EQ(runTask(std::move(result)).toInt(), 42);

    auto removed = nav->push(new QLabel("gone"), "/gone");
    nav->pushRoute(new QLabel("above"), "/above");
    // The routes are "/", "/gone" and "/above", so index 1 is the pushed page below the top.
    // Removed without a result, its push completes with an invalid QVariant.
    nav->removeRoute(nav->routes().at(1));
    EXPECT_FALSE(runTask(std::move(removed)).isValid());

    EXPECT_FALSE(nav->canPop() && nav->routes().size() == 1);
    nav->popToRoot();
    EXPECT_EQ(nav->routes().size(), 1);
    EXPECT_FALSE(nav->pop());  // the last route stays
}

TEST_F(Pages, NavigatorGoingAwayCompletesPendingPushes) {
    auto* own = new RouteNavigator;
    own->setTransitionDuration(0);
    own->pushRoute(new QLabel("root"), "/");
    auto pending = own->push(new QLabel("p"), "/p");
    // The caller of a pending push must not wait forever, so destroying the navigator completes it
    // with an invalid QVariant.
    delete own;
    EXPECT_FALSE(runTask(std::move(pending)).isValid());
}

TEST_F(Pages, MaskClickAndEscapeCloseDismissibleDialogsOnly) {
    nav->pushRoute(new QLabel("root"), "/");
    auto* body = new QPushButton("OK");
    body->setFixedSize(100, 40);
    nav->pushRoute(body, "dialog", {}, RouteKind::dialog);
    settle();
    QTest::mouseClick(body, Qt::LeftButton);  // inside: stays
    EXPECT_EQ(nav->routes().size(), 2);
    // The page's parent is the mask around it, and (5, 5) lies near the corner, outside the 100 by
    // 40 button.
    QTest::mouseClick(nav->currentRoute() ? nav->pageOf(nav->currentRoute())->parentWidget() : nullptr, Qt::LeftButton,
                      {}, QPoint(5, 5));
    EXPECT_EQ(nav->routes().size(), 1);

    auto* sticky = new QPushButton("Stay");
    RouteOptions options;
    options.barrierDismissible = false;
    nav->pushRoute(sticky, "sheet", {}, RouteKind::bottomSheet, options);
    settle();
    // QRect::bottom() is top + height - 1, so a sheet flush with the 300-pixel navigator ends at
    // 299.
    EXPECT_EQ(sticky->geometry().bottom(), nav->height() - 1);  // sits at the bottom
    QTest::mouseClick(sticky->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(sticky, Qt::Key_Escape);
    EXPECT_EQ(nav->routes().size(), 2);

    auto* second = new QPushButton("Esc");
    nav->pushRoute(second, "dialog2", {}, RouteKind::dialog);
    settle();
    EXPECT_TRUE(second->hasFocus());  // keyboard users land in the dialog
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_EQ(nav->routes().size(), 2);
}

TEST_F(Pages, FullPageHidesWhatIsBelowAndDialogDoesNot) {
    auto* root = new QLabel("root");
    nav->pushRoute(root, "/");
    nav->pushRoute(new QLabel("dialog"), "d", {}, RouteKind::dialog);
    settle();
    EXPECT_TRUE(root->isVisible());
    nav->pop();
    nav->pushRoute(new QLabel("full"), "/full");
    settle();
    EXPECT_FALSE(root->isVisible());
    nav->pop();
    settle();
    EXPECT_TRUE(root->isVisible());
}

// ---- page view ----

class Shell : public Pages {
protected:
    PageView* view = nullptr;

    void SetUp() override {
        Pages::SetUp();
        view = new PageView(3, [this](int i) { return recordedPage(&logs[i], i); });
        nav->pushRoute(view, "/");
        settle();
    }
    bool started(int i) const {
        // pageWidget() is null for a page not built yet, and qobject_cast passes null through, so
        // false means either not built or not started.
        auto* holder = qobject_cast<ProviderStateHolder*>(view->pageWidget(i));
        return holder && holder->observer()->isStarted();
    }
};

TEST_F(Shell, CreationAloneStartsNoPage) {
    EXPECT_EQ(logs[0], (QStringList{"onPageInit", "onPageContextReady", "onPagePostFrame"}));
    EXPECT_FALSE(started(0));
    EXPECT_EQ(view->pageWidget(1), nullptr);  // built when first shown
}

TEST_F(Shell, AnnouncedPositionStartsOnlyTheOpeningPage) {
    view->announcePosition();
    settle();
    EXPECT_TRUE(started(0));
    EXPECT_EQ(view->pageWidget(1), nullptr);
    EXPECT_EQ(logs[0].mid(3), (QStringList{"onPageStart", "onPageResume"}));
    view->announcePosition();  // the same page again changes nothing
    settle();
    EXPECT_EQ(logs[0].size(), 5);
}

TEST_F(Shell, PageStartsAtTheHalfWayPosition) {
    // The page is the position rounded to the nearest index: 0.3 and 0.49 give 0, while 0.5 gives
    // 1, so page 0 stops exactly there.
    view->setPosition(0.3);
    settle();
    EXPECT_TRUE(started(0));  // the first update rounds to its own index
    EXPECT_FALSE(started(1));

    view->setPosition(0.49);
    settle();
    EXPECT_TRUE(started(0));
    EXPECT_FALSE(started(1));

    view->setPosition(0.5);
    settle();
    EXPECT_FALSE(started(0));
    EXPECT_TRUE(started(1));
    EXPECT_EQ(logs[0].mid(logs[0].size() - 2), (QStringList{"onPagePause", "onPageStop"}));
}

TEST_F(Shell, JumpStartsTheTargetEvenOnItsFirstShowAndKeepsOthersAlive) {
    view->jumpToPage(2);
    settle();
    EXPECT_TRUE(started(2));
    QWidget* second = view->pageWidget(2);
    view->jumpToPage(0);
    settle();
    EXPECT_TRUE(started(0));
    EXPECT_FALSE(started(2));
    EXPECT_EQ(view->pageWidget(2), second);  // kept, not rebuilt
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(view->pageWidget(1), nullptr);  // a jump does not pass through page 1

    view->jumpToPage(7);  // ignored
    EXPECT_EQ(view->currentPage(), 0);
}

TEST_F(Shell, FullPageOverTheShellStopsOnlyTheCurrentPage) {
    // Page 1 is visited first so that it exists and has logged events; otherwise its silence below
    // would prove nothing.
    view->jumpToPage(1);
    settle();
    view->jumpToPage(0);
    settle();
    ASSERT_TRUE(started(0));
    take(logs[0]);
    take(logs[1]);

    nav->pushRoute(new QLabel("full"), "/myAccount");
    settle();
    EXPECT_EQ(take(logs[0]), (QStringList{"onPagePause", "onPageStop"}));
    EXPECT_TRUE(logs[1].isEmpty());  // not current: its paging says nothing

    nav->pop();
    settle();
    EXPECT_EQ(take(logs[0]), (QStringList{"onPageStart", "onPageResume"}));
    EXPECT_TRUE(logs[1].isEmpty());
}

TEST_F(Shell, AnimatedChangeStartsTheTargetOnTheWay) {
    // Unlike a jump, the animation moves the position through page 1, so that page gets built. It
    // needs real time, hence the polling.
    view->animateToPage(2, 80);
    QTRY_VERIFY(started(2));
    EXPECT_FALSE(started(0));
    EXPECT_NE(view->pageWidget(1), nullptr);  // passed through on the way
}

// ---- selectors ----

TEST_F(Pages, SelectorRebuildsOnlyWhenItsIdsSumChanges) {
    auto* holder = new ProviderStateBuilder<Recorder>(
        std::nullopt, [this] { return new Recorder(&log); }, [](Recorder*) { return new QLabel; });
    holder->setParent(&window);
    Recorder* c = holder->controller();
    auto* selector =
        new SelectorIds(c, {"title"}, [](QWidget* previous) { return previous ? previous : new QLabel("t"); });
    selector->setParent(holder->child());
    EXPECT_EQ(selector->buildCount(), 1);

    c->notifySingleListener("title");
    settle();
    EXPECT_EQ(selector->buildCount(), 2);

    // The tag stands at 1. Ten steps take it to 11 and the eleventh wraps to 1, so the sum
    // compared at the next frame is unchanged and nothing is rebuilt.
    for (int i = 0; i < 11; ++i) c->notifySingleListener("title");
    settle();
    EXPECT_EQ(selector->buildCount(), 2);  // the tag went full circle between frames

    c->notifySingleListener("other");
    c->notifyMultiListeners({});
    settle();
    EXPECT_EQ(selector->buildCount(), 2);

    // The title tag goes from 1 to 2 to 3 before the frame, which compares once and rebuilds once.
    // The other id is not among those watched.
    c->notifyMultiListeners({"other", "title"});
    c->notifySingleListener("title");  // two changes, one frame
    settle();
    EXPECT_EQ(selector->buildCount(), 3);
}

class TitleView final : public BaseWidget<Recorder> {
public:
    int builds = 0;

protected:
    QStringList observeIds() const override { return {"title"}; }
    QWidget* buildWidget(Recorder*, QWidget*) override {
        ++builds;
        return new QLabel(QString::number(builds));  // replaces the previous one
    }
};

TEST_F(Pages, BaseWidgetFindsItsControllerAboveIt) {
    TitleView* title = nullptr;
    auto* holder = new ProviderStateBuilder<Recorder>(
        std::nullopt, [this] { return new Recorder(&log); },
        [&title](Recorder*) {
            auto* box = new QWidget;
            auto* inner = new QWidget(box);
            // Created before it has a parent, so the controller cannot be looked up in the
            // constructor; it is found later, several widgets up.
            title = new TitleView;
            title->setParent(inner);
            return box;
        });
    nav->pushRoute(holder, "/");
    settle();
    ASSERT_TRUE(title->selector());
    EXPECT_EQ(rc<Recorder>(title), holder->controller());
    EXPECT_EQ(rc<Recorder>(&window), nullptr);
    EXPECT_EQ(title->builds, 1);
    holder->controller()->notifySingleListener("title");
    settle();
    EXPECT_EQ(title->builds, 2);
}

// ---- pages built through BasePageState ----

class SlowController final : public BaseController {
public:
    int loaded = 0;
    // The returned task is dropped and the coroutine goes on by itself, so it is the check inside
    // load() that covers a page that ends meanwhile.
    void onPageStart() override { load(); }

    QCoro::Task<void> load() {
        QPointer self(this);
        co_await QCoro::sleepFor(40ms);
        // self lives in the coroutine's frame, so it is readable even if the controller was
        // deleted during the sleep. It must be tested before a member is touched, since loaded and
        // notifySingleListener() go through this.
        if (!self) co_return;
        ++loaded;
        notifySingleListener("list");
    }
};

class SlowPage final : public BasePageState<SlowController> {
public:
    explicit SlowPage(std::optional<int> index = std::nullopt) : m_index(index) {}
    std::optional<int> pageIndex() const override { return m_index; }

private:
    std::optional<int> m_index;

protected:
    SlowController* createController() override { return new SlowController; }
    QWidget* providerStateBuild(SlowController*) override { return new QLabel("slow"); }
};

TEST_F(Pages, ControllerDeletedWhileItsCoroutineWaitsIsLeftAlone) {
    nav->pushRoute(new QLabel("root"), "/");
    auto* page = new SlowPage;
    nav->pushRoute(page, "/slow");
    ASSERT_TRUE(page->controller());  // built on insertion
    settle();
    QPointer<SlowController> c = page->controller();
    nav->pop();
    settle();
    EXPECT_TRUE(c.isNull());
    // 100 ms exceeds the 40 ms sleep, so the coroutine wakes here, finds self null and returns.
    QTest::qWait(100);  // the sleep ends with its controller gone
}

TEST_F(Pages, PageStateKeepsItsControllerWhileOffScreen) {
    auto* page = new SlowPage(0);
    auto* view = new PageView(2, [page](int i) -> QWidget* {
        // Handing out an object made beforehand works because the view keeps a page once built and
        // does not ask for a new one.
        if (i == 0) return page;
        return new QLabel("other");
    });
    nav->pushRoute(view, "/");
    settle();
    SlowController* c = page->controller();
    view->jumpToPage(1);
    settle();
    view->jumpToPage(0);
    settle();
    EXPECT_EQ(page->controller(), c);
    // The page had not started before the jump to 1, as the view had announced no position.
    // Returning starts it once, and the polling covers the 40 ms sleep.
    QTRY_COMPARE(c->loaded, 1);  // started when the jump came back to it
}

}  // namespace
