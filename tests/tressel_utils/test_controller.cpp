/*
 * Checks controller notifications, lifecycle hooks, event delivery, connectivity reports and the
 * first-frame gate without showing a window. Small test classes count or log what reaches them.
 * Bus events, network changes and notifications made inside a frame arrive later, so a test acts,
 * calls settle() and then looks. FrameScheduler, GlobalEventBus and FirstFrame are shared by the
 * whole process, so what a test holds or subscribes there has to be gone when it ends.
 */
#include "engine/services.h"
#include "tressel_utils/base_controller.h"
#include "tressel_utils/event_bus.h"
#include "tressel_utils/first_frame.h"
#include "tressel_utils/frame_scheduler.h"
#include "tressel_utils/network_status_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Four passes, because handling one event may queue another. It does not wait for time to pass, so
// a test that depends on a timer needs its own loop.
void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

class CountingController final : public BaseController {
public:
    int notified = 0;
    QStringList shouldNotifyIds() const override { return {"a", "b"}; }
    // Drives page init by hand, since no page does it here; init registers the ids from
    // shouldNotifyIds(). The virtual call reaches this class's override even from the constructor,
    // because the class is final and its own constructor body is running.
    CountingController() {
        onLifecycleChanged(LifecycleState::onPageInit);
        addListener(this, [this] { ++notified; });
    }
};

TEST(SelectorTag, CyclesOneToElevenAfterStartingAtZero) {
    SelectorTag t{"x", 0};
    QList<int> seen;
    // The tag climbs from 0 to 11 in eleven steps, then the twelfth gives 1 and the thirteenth 2.
    // It does not return to 0, so an advanced tag stays distinct from a fresh one.
    for (int i = 0; i < 13; ++i) {
        t.increasedTag();
        seen.append(t.tag);
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2}));
}

TEST(NotifyMixin, IdsAdvanceTheirTagsAndNotifyOnce) {
    CountingController c;
    c.notifySingleListener("a");
    EXPECT_EQ(c.getMultiIdValue({"a"}), 1);
    // Three ids in one call raise the listener count by one, from 1 to 2. Tag a goes from 1 to 2
    // and b from 0 to 1, while the unregistered id adds 0, which gives the sum of 3.
    c.notifyMultiListeners({"a", "b", "unregistered"});
    EXPECT_EQ(c.getMultiIdValue({"a", "b", "unregistered"}), 3);
    EXPECT_EQ(c.notified, 2);

    // An id nobody registered still reaches the plain listeners.
    c.notifySingleListener("unregistered");
    EXPECT_EQ(c.notified, 3);
    EXPECT_EQ(c.getMultiIdValue({"unregistered"}), 0);

    c.notifyMultiListeners({});
    EXPECT_EQ(c.notified, 3);

    // Registering again starts the id over.
    c.registerIds({"a"});
    EXPECT_EQ(c.getMultiIdValue({"a"}), 0);
}

TEST(NotifyMixin, NothingAfterDispose) {
    CountingController c;
    c.dispose();
    c.notifySingleListener("a");
    c.notifyMultiListeners({"a"});
    c.notifyListeners();
    EXPECT_EQ(c.notified, 0);
    EXPECT_EQ(c.getMultiIdValue({"a"}), 0);
    EXPECT_FALSE(c.isRegistered("a"));
}

TEST(NotifyMixin, NotificationDuringAFrameWaitsForItsEnd) {
    CountingController c;
    // Starts at -1 so that the 0 expected below also proves the callback ran.
    int duringFrame = -1;
    // The callback runs in the frame that settle() lets happen. It captures locals by reference,
    // so that frame has to come before the test returns.
    FrameScheduler::instance().addBuildCallback(&c, [&] {
        c.notifySingleListener("a");
        duringFrame = c.notified;
    });
    settle();
    EXPECT_EQ(duringFrame, 0);
    EXPECT_EQ(c.notified, 1);
    EXPECT_EQ(c.getMultiIdValue({"a"}), 1);
}

class HookController final : public BaseController {
public:
    QStringList hooks;
    QString route;
    QVariant args;
    QStringList shouldNotifyIds() const override { return {"x"}; }
    void onPageInit() override {
        // The base init registers the ids; an override that left this out would fail the
        // isRegistered check at the end of the test.
        BaseController::onPageInit();
        hooks << "init";
    }
    void onPageContextReady(const QString& r, const QVariant& a) override {
        hooks << "context";
        route = r;
        args = a;
    }
    void onPagePostFrame() override { hooks << "postFrame"; }
    void onPageStart() override { hooks << "start"; }
    void onPageDispose() override { hooks << "dispose"; }
    void onAppResume() override { hooks << "appResume"; }
    void onAppPause() override { hooks << "appPause"; }
};

TEST(LifecycleMixin, EveryStateIsRecordedButOnlySomeHaveHooks) {
    HookController c;
    const std::pair<LifecycleState, QString> table[] = {
        {LifecycleState::onPageInit, "init"},
        {LifecycleState::onPageContextReady, "context"},
        {LifecycleState::onPagePostFrame, "postFrame"},
        {LifecycleState::onPageStart, "start"},
        {LifecycleState::onPageResume, ""},
        {LifecycleState::onPagePause, ""},
        {LifecycleState::onPageStop, ""},
        {LifecycleState::onPageEnterAnimationEnd, ""},
        {LifecycleState::onPageLeaveAnimationEnd, ""},
        {LifecycleState::onAppResume, "appResume"},
        {LifecycleState::onAppPause, "appPause"},
        {LifecycleState::onPageDispose, "dispose"},
    };
    // An empty name in the table means the state is recorded but calls no hook. Clearing the list
    // first lets each row be compared alone.
    for (const auto& [state, hook] : table) {
        c.hooks.clear();
        c.onLifecycleChanged(state, "/route", QVariantMap{{"k", 1}});
        EXPECT_EQ(c.lifecycleState(), state) << lifecycleStateName(state);
        EXPECT_EQ(c.hooks, hook.isEmpty() ? QStringList() : QStringList{hook}) << lifecycleStateName(state);
    }
    EXPECT_EQ(c.route, "/route");
    EXPECT_EQ(c.args.toMap().value("k").toInt(), 1);
    EXPECT_TRUE(c.isRegistered("x"));  // the default init ran under the override
}

// ---- event bus ----

class BusController final : public BaseController {
public:
    QList<bool> logins;
    int logouts = 0;
    BusController() {
        observeEvent<LoginEvent>([this](const LoginEvent& e) { logins.append(e.flag); });
        observeEvent<LogoutEvent>([this](const LogoutEvent&) { ++logouts; });
    }
};

TEST(EventBus, DeliversLaterInOrderAndOnlyToThoseListeningAtPublishing) {
    // If listeners were looked up at delivery instead of at publishing, this event would reach c
    // too and logins would read true, false, true.
    GlobalEventBus::dispatchEvent(LoginEvent{true});  // nobody listens yet
    BusController c;
    GlobalEventBus::dispatchEvent(LoginEvent{false});
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    GlobalEventBus::dispatchEvent(LoginEvent{true});
    EXPECT_TRUE(c.logins.isEmpty());  // not inside the publisher's step
    settle();
    EXPECT_EQ(c.logins, (QList<bool>{false, true}));
    EXPECT_EQ(c.logouts, 1);
}

TEST(EventBus, SubscriberBetweenPublishingAndDeliveryMissesTheEvent) {
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    BusController late;  // subscribed before delivery, after publishing
    settle();
    EXPECT_EQ(late.logouts, 0);
}

TEST(EventBus, DisposedOrDeletedListenersGetNothing) {
    BusController disposed;
    auto* deleted = new BusController;
    int deliveredToDeleted = 0;
    GlobalEventBus::observeEvent<LogoutEvent>(deleted, [&](const LogoutEvent&) { ++deliveredToDeleted; });
    // The event is queued while both still listen. Disposing and deleting come before settle(), so
    // delivery has to check once more whether a listener is still there.
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    disposed.dispose();
    delete deleted;
    settle();
    EXPECT_EQ(disposed.logouts, 0);
    EXPECT_EQ(deliveredToDeleted, 0);

    // Subscribing after dispose does nothing either.
    disposed.observeEvent<LogoutEvent>([&](const LogoutEvent&) { ++disposed.logouts; });
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    settle();
    EXPECT_EQ(disposed.logouts, 0);
}

TEST(EventBus, AllEventsAndClosing) {
    EventBus bus;
    QStringList seen;
    // No context object is given, so the returned handle is what ends this subscription. The
    // pointer form of any_cast gives null on a mismatch instead of throwing, which lets the types
    // be tried in turn.
    auto sub = bus.observeAll(nullptr, [&](const std::any& e) {
        if (std::any_cast<LanguageEvent>(&e))
            seen << "language";
        else if (std::any_cast<LoginEvent>(&e))
            seen << "login";
        else
            seen << "other";
    });
    bus.dispatchEvent(LanguageEvent{});
    bus.dispatchEvent(LoginEvent{true});
    bus.dispatchEvent(42);
    settle();
    EXPECT_EQ(seen, (QStringList{"language", "login", "other"}));

    bus.close();
    bus.dispatchEvent(LanguageEvent{});
    settle();
    EXPECT_EQ(seen.size(), 3);
    sub.cancel();
    EXPECT_FALSE(sub.isActive());
}

TEST(EventBus, ListenerMayCancelItselfWhileRunning) {
    EventBus bus;
    int calls = 0;
    // Declared before the assignment so the listener can capture it by reference. That works
    // because delivery comes later, when sub already holds the real subscription.
    EventSubscription sub;
    sub = bus.observeEvent<LogoutEvent>(nullptr, [&](const LogoutEvent&) {
        ++calls;
        sub.cancel();
    });
    // Both events are queued before the first is delivered. The cancel during the first must also
    // hold back the second, so calls ends at 1 and not 2.
    bus.dispatchEvent(LogoutEvent{});
    bus.dispatchEvent(LogoutEvent{});
    settle();
    EXPECT_EQ(calls, 1);
}

// ---- connectivity ----

class FakeConnectivity final : public tressel::Connectivity {
public:
    std::vector<tressel::ConnectivityKind> now{tressel::ConnectivityKind::Wifi};
    std::vector<tressel::ConnectivityKind> current() const override { return now; }
    void change(std::vector<tressel::ConnectivityKind> kinds) {
        // Stored before the signal, so a receiver that asks current() from its slot sees the new
        // state.
        now = kinds;
        Q_EMIT changed(kinds);
    }
};

TEST(NetworkStatusManager, ReplayOfTheCurrentStateIsNotAChange) {
    FakeConnectivity platform;
    NetworkStatusManager manager(&platform);
    QList<QList<NetworkType>> seen;
    QObject::connect(&manager, &NetworkStatusManager::networkChanged, [&](const auto& t) { seen.append(t); });
    manager.listenNetwork();
    // Wifi equals the state current() gives when listening begins, so it is dropped. The next
    // change differs and arrives with both kinds in their order.
    platform.change({tressel::ConnectivityKind::Wifi});  // the replay
    platform.change({tressel::ConnectivityKind::Ethernet, tressel::ConnectivityKind::Vpn});
    EXPECT_TRUE(seen.isEmpty());  // delivered later
    settle();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], (QList<NetworkType>{NetworkType::ethernet, NetworkType::vpn}));
}

TEST(NetworkStatusManager, FirstRealChangeCounts) {
    FakeConnectivity platform;
    NetworkStatusManager manager(&platform);
    QList<QList<NetworkType>> seen;
    QObject::connect(&manager, &NetworkStatusManager::networkChanged, [&](const auto& t) { seen.append(t); });
    manager.listenNetwork();
    // The manager may not simply skip the first report as a replay: None differs from the Wifi
    // baseline and has to come through.
    platform.change({tressel::ConnectivityKind::None});
    settle();
    EXPECT_EQ(seen, (QList<QList<NetworkType>>{{NetworkType::none}}));
}

class NetController final : public NetworkMixin {
public:
    using NetworkMixin::NetworkMixin;
    int changes = 0;

protected:
    void onNetworkChanged(const QList<NetworkType>&) override { ++changes; }
};

TEST(NetworkMixin, FollowsFromInitUntilDispose) {
    FakeConnectivity platform;
    NetController c(nullptr, &platform);
    platform.change({tressel::ConnectivityKind::Mobile});
    settle();
    EXPECT_EQ(c.changes, 0);  // not listening before init

    c.onLifecycleChanged(LifecycleState::onPageInit);
    platform.change({tressel::ConnectivityKind::Ethernet});
    settle();
    EXPECT_EQ(c.changes, 1);

    // Queued while the controller still listens, then cut off by the dispose, so the count stays
    // at 1.
    platform.change({tressel::ConnectivityKind::Wifi});
    c.dispose();  // between the change and its delivery
    settle();
    EXPECT_EQ(c.changes, 1);
}

// ---- the first frame ----

// Holds a first frame for one test and lets it go whatever the test does.
class FirstFrameHeld : public ::testing::Test {
protected:
    void SetUp() override { FirstFrame::instance().hold(); }
    // The gate is one shared instance. Left held, it would make later tests wait, including those
    // that expect work to run at once.
    void TearDown() override { FirstFrame::instance().resetForTesting(); }

    static void paint(QObject* view) {
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack. A plain QObject can receive it, which spares the tests a real window.
        QPaintEvent event(QRect(0, 0, 10, 10));
        QCoreApplication::sendEvent(view, &event);
    }
};

TEST(FirstFrame, WithoutAHeldFrameWorkRunsAtOnce) {
    int runs = 0;
    FirstFrame::instance().whenShown(nullptr, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST_F(FirstFrameHeld, WorkWaitsForThePaintOfTheReleasedViewAndRunsAfterIt) {
    QObject view, other;
    std::vector<QString> order;
    FirstFrame::instance().whenShown(nullptr, [&] { order.push_back(QStringLiteral("first")); });
    FirstFrame::instance().whenShown(nullptr, [&] { order.push_back(QStringLiteral("second")); });
    paint(&view);  // painted before the release: the frame is still held
    settle();
    EXPECT_TRUE(order.empty());

    FirstFrame::instance().release(&view);
    paint(&other);  // not the app's view
    settle();
    EXPECT_TRUE(order.empty());

    paint(&view);
    EXPECT_TRUE(order.empty());  // not in the middle of the paint
    settle();
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(FirstFrame::instance().isShown());

    int later = 0;
    FirstFrame::instance().whenShown(nullptr, [&] { ++later; });
    EXPECT_EQ(later, 1);
}

TEST_F(FirstFrameHeld, WorkOfAContextGoneMeanwhileIsDropped) {
    QObject view;
    auto* context = new QObject;
    int runs = 0;
    FirstFrame::instance().whenShown(context, [&] { ++runs; });
    // Deleted while the work is queued and before the release, so the gate has to notice that the
    // context is gone.
    delete context;
    FirstFrame::instance().release(nullptr);  // no view: shown at once
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(FirstFrame::instance().isShown());
}

TEST_F(FirstFrameHeld, AViewThatNeverPaintsReleasesTheWorkAfterTheLimit) {
    QObject view;
    bool ran = false;
    FirstFrame::instance().whenShown(nullptr, [&] { ran = true; });
    FirstFrame::instance().release(&view);
    QElapsedTimer clock;
    clock.start();
    // The limit runs in real time, so settle() is not enough. Giving up after five times kLimit
    // leaves room for a slow machine and turns a missing release into a failed check.
    while (!ran && clock.elapsed() < 5 * FirstFrame::kLimit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_TRUE(ran);
}

TEST_F(FirstFrameHeld, ListeningAsksTheServiceOnlyOnceTheFrameIsShown) {
    class CountingConnectivity final : public tressel::Connectivity {
    public:
        mutable int questions = 0;
        std::vector<tressel::ConnectivityKind> current() const override {
            ++questions;
            return {tressel::ConnectivityKind::Wifi};
        }
    } platform;
    QObject view;
    NetworkStatusManager manager(&platform);
    QList<QList<NetworkType>> seen;
    QObject::connect(&manager, &NetworkStatusManager::networkChanged, [&](const auto& t) { seen.append(t); });
    manager.listenNetwork();
    manager.listenNetwork();  // twice while waiting: still one listener
    // The baseline is read when the frame is shown, not when listening is requested.
    EXPECT_EQ(platform.questions, 0);

    FirstFrame::instance().release(&view);
    paint(&view);
    settle();
    EXPECT_EQ(platform.questions, 1);
    Q_EMIT platform.changed({tressel::ConnectivityKind::Ethernet});
    settle();
    EXPECT_EQ(seen, (QList<QList<NetworkType>>{{NetworkType::ethernet}}));
}

TEST(NetworkStatusManager, WithoutAServiceThereAreNoEvents) {
    NetworkStatusManager manager;  // no default service set in this test
    // Reaching the end is the check: with no service the call has to return without asking one.
    manager.listenNetwork();
    SUCCEED();
}

}  // namespace
