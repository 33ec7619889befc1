// The route table, the router and the login guard, on a real navigator offscreen.
#include "app/pages/index/index_page.h"
#include "app/router/app_router.h"
#include "app/router/placeholder_page.h"
#include "app/router/route_args.h"
#include "app/router/route_error_page.h"
#include "app/router/route_providers.h"
#include "app/router/route_register_impl.h"
#include "app/router/route_utils.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "tressel_utils/widgets/route_navigator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// Drives the route table through the static RouteUtils calls and reads the outcome back from the
// navigator that the registered router hands out. The fixture rebuilds the process-wide registry
// for each of its tests in a fixed order: reset, provide pages, fill the table, then ask for the
// navigator. Signing in is simulated by the stored token, which decides whether a guarded push
// reaches its page or the login page. The list below is in registration order and is compared
// whole, so a new route has to be added at its exact position.
const QStringList kPaths{"/",
                         "/login",
                         "/register",
                         "/forget",
                         "/myOrder",
                         "/myBenefits",
                         "/myAccount",
                         "/superLotto",
                         "/redeemCode",
                         "/webView",
                         "/preventLoss",
                         "/message",
                         "/messageDetail",
                         "/setAccount",
                         "/deviceManager",
                         "/setEmail",
                         "/setMobile",
                         "/changePwd",
                         "/dailyCheckIn",
                         "/setResult",
                         "/zjAd"};

// Pumps the event loop instead of sleeping, so queued work runs while the test waits. The 5 ms cap
// on a pass keeps the elapsed check frequent, and settle(0) returns without processing anything.
void settle(int ms = 30) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

class Router : public ::testing::Test {
protected:
    // Runs once, before the first SetUp writes a token. The directory is static because the
    // preferences file must outlive this function and serve the whole suite.
    static void SetUpTestSuite() {
        static QTemporaryDir dir;
        SPUtils::instance().setFilePath(dir.filePath(QStringLiteral("preferences.json")));
        QCoro::waitFor(SPUtils::initDefaultSP());
    }

    void SetUp() override {
        // Some tests leave a token behind, so each one starts signed out and sets a token itself
        // when it needs one.
        StorageUtil::setToken(QString());
        RouteRegisterImpl::instance().resetForTesting();
        RouteProviders::clearForTesting();
        // The shell page is provided before initRoute fills the table. The other paths have no
        // provider here and open as PlaceholderPage, which several tests rely on.
        IndexPage::provideRoute();
        RouteUtils::initRoute(AppRouteConfig::standard());
        m_nav = RouteRegisterImpl::instance().routeConfig()->navigator();
        // Without a transition time the tests can look at the top page right after a push.
        m_nav->setTransitionDuration(0);
        m_nav->resize(800, 600);
        m_nav->show();
    }
    void TearDown() override {
        RouteRegisterImpl::instance().resetForTesting();
        // Results of pushes nobody awaited are delivered on the event loop; let them land.
        settle(10);
    }

    // Gives an empty string when there is no current route, so a failed comparison reports that
    // instead of dereferencing null.
    QString top() const { return m_nav->currentRoute() ? m_nav->currentRoute()->name() : QString(); }
    QWidget* topPage() const { return m_nav->pageOf(m_nav->currentRoute()); }
    // Tries the page itself first and then its descendants, so a page wrapped in another widget is
    // found too. Returns null when there is no page or no match.
    template <class W>
    W* topAs() const {
        QWidget* page = topPage();
        if (auto* w = qobject_cast<W*>(page)) return w;
        return page ? page->findChild<W*>() : nullptr;
    }

    RouteNavigator* m_nav = nullptr;
};

TEST_F(Router, TableIsRegisteredInOrderUnderPathsAndNames) {
    EXPECT_EQ(RouteRegisterImpl::instance().paths(), kPaths);
    // A name is a prefix plus the path without its slash: "/login" gives "StateRoute_login", while
    // "/" adds nothing and leaves "StateRoute_". The indexes match kPaths, so entry 9 is
    // "/webView" with the CommonRoute_ prefix.
    const QStringList names = RouteRegisterImpl::instance().names();
    ASSERT_EQ(names.size(), 21);
    EXPECT_EQ(names[0], QStringLiteral("StateRoute_"));
    EXPECT_EQ(names[1], QStringLiteral("StateRoute_login"));
    EXPECT_EQ(names[9], QStringLiteral("CommonRoute_webView"));
    EXPECT_EQ(names[10], QStringLiteral("CommonRoute_preventLoss"));
    EXPECT_EQ(names[12], QStringLiteral("StateRoute_messageDetail"));
    EXPECT_EQ(names[19], QStringLiteral("CommonRoute_setResult"));
    EXPECT_EQ(names[20], QStringLiteral("CommonRoute_zjAd"));
    const auto all = RouteRegisterImpl::instance().getAllRoutes();
    ASSERT_EQ(all.size(), 21);
    EXPECT_EQ(all[5]->path(), QStringLiteral("/myBenefits"));
    EXPECT_EQ(RouteRegisterImpl::instance().routeForName(QStringLiteral("StateRoute_dailyCheckIn"))->path(),
              QStringLiteral("/dailyCheckIn"));
    EXPECT_EQ(RouteRegisterImpl::instance().routeForPath(QStringLiteral("/login"))->pageKind(),
              RouteKind::fullscreenDialog);
}

TEST_F(Router, StartsAtTheShell) {
    EXPECT_EQ(top(), QStringLiteral("StateRoute_"));
    EXPECT_NE(topAs<IndexPage>(), nullptr);
    EXPECT_FALSE(RouteUtils::canPop());
}

// Whoever needs the navigator before the root view (the error reporter) gets it without its
// first page; that page is built once, when the root view asks.
TEST(RouterStart, TheKeyTargetBuildsNoPage) {
    // Repeats the fixture's setup by hand but stops short of navigator(), because that call puts
    // the first page on the stack and would spoil the check.
    RouteRegisterImpl::instance().resetForTesting();
    RouteProviders::clearForTesting();
    IndexPage::provideRoute();
    RouteUtils::initRoute(AppRouteConfig::standard());
    AppRouter* router = RouteRegisterImpl::instance().routeConfig();
    RouteNavigator* key = router->navigatorKeyTarget();
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(router->stackNames().isEmpty());
    EXPECT_EQ(key->findChild<IndexPage*>(), nullptr);
    // The first navigator() call returns the same object but adds the shell to the stack. The
    // second must not add another, hence the single IndexPage at the end.
    EXPECT_EQ(router->navigator(), key);
    EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("StateRoute_")});
    EXPECT_EQ(router->navigator(), key);
    EXPECT_EQ(key->findChildren<IndexPage*>().size(), 1);
    RouteRegisterImpl::instance().resetForTesting();
}

// Signed out, a guarded path opens the login page with or without a query string, while "/message"
// stays open to everyone. "/myOrderHistory" starts like a guarded path but is not in the table, so
// it ends at the error page and not at login.
TEST_F(Router, GuardSendsSignedOutUsersToSignIn) {
    const struct {
        const char* location;
        bool signedIn;
        const char* opens;
    } cases[] = {
        {"/myOrder", false, "StateRoute_login"},      {"/myOrder?from=home", false, "StateRoute_login"},
        {"/dailyCheckIn", false, "StateRoute_login"}, {"/deviceManager?x=1&y=2", false, "StateRoute_login"},
        {"/message", false, "StateRoute_message"},    {"/myOrderHistory", false, "RouteError"},
        {"/myOrder", true, "StateRoute_myOrder"},     {"/myOrder?from=home", true, "StateRoute_myOrder"},
        {"/myAccount", true, "StateRoute_myAccount"},
    };
    for (const auto& c : cases) {
        StorageUtil::setToken(c.signedIn ? QStringLiteral("token") : QString());
        RouteUtils::push(QString::fromLatin1(c.location));
        EXPECT_EQ(top(), QString::fromLatin1(c.opens)) << c.location << " signed in: " << c.signedIn;
        // Brings the stack back to the shell, so the next case does not build on this one.
        RouteUtils::popToRoot();
    }
}

// Calls the guard directly while signed out, so std::nullopt here means that the path is not
// guarded and not that a user is present. A query keeps a path guarded; a further segment such as
// "/x" does not.
TEST_F(Router, GuardLooksAtThePathOnly) {
    for (const QString& p : AppRouteConfig::guardedPaths()) {
        EXPECT_EQ(AppRouteConfig::loginGuard(RouterState::from(p)), QStringLiteral("/login"));
        EXPECT_EQ(AppRouteConfig::loginGuard(RouterState::from(p + QStringLiteral("?a=b"))), QStringLiteral("/login"));
        EXPECT_EQ(AppRouteConfig::loginGuard(RouterState::from(p + QStringLiteral("/x"))), std::nullopt);
    }
    EXPECT_EQ(AppRouteConfig::loginGuard(RouterState::from(QStringLiteral("/"))), std::nullopt);
}

TEST_F(Router, SetEmailWithoutArgumentsOpensTheFirstTimeForm) {
    RouteUtils::push(QStringLiteral("/setEmail"));
    ASSERT_EQ(top(), QStringLiteral("StateRoute_setEmail"));
    ASSERT_NE(topAs<PlaceholderPage>(), nullptr);
    // The placeholder prints the arguments it was built with as compact JSON. With no arguments at
    // all isChange comes out as false, and a map holding true is passed on unchanged.
    EXPECT_EQ(topAs<PlaceholderPage>()->details(), QStringLiteral("{\"isChange\":false}"));
    RouteUtils::push(QStringLiteral("/setMobile"), QVariantMap{{QStringLiteral("isChange"), true}});
    EXPECT_EQ(topAs<PlaceholderPage>()->details(), QStringLiteral("{\"isChange\":true}"));
}

// The readers check types and do not convert: the text "true" is not a true flag, and the number 9
// is not a message id although the text "9" is. An empty map still gives a result filled with
// defaults, whereas a value that is no map gives none.
TEST_F(Router, ArgumentsAsTheTableGivesThem) {
    EXPECT_FALSE(RouteArgs::isChange(QVariant()));
    EXPECT_FALSE(RouteArgs::isChange(QStringLiteral("true")));
    EXPECT_EQ(RouteArgs::webView(QVariantMap{})->title, QString());
    EXPECT_FALSE(RouteArgs::webView(QStringLiteral("https://x")).has_value());
    EXPECT_EQ(RouteArgs::messageId(QVariantMap{{QStringLiteral("messageId"), QStringLiteral("9")}}),
              QStringLiteral("9"));
    EXPECT_FALSE(RouteArgs::messageId(QVariantMap{{QStringLiteral("messageId"), 9}}).has_value());
    EXPECT_EQ(RouteArgs::setResult(QVariantMap{})->type, QStringLiteral("setAccountSuccess"));
    EXPECT_FALSE(RouteArgs::setResult(QVariantMap{})->account.has_value());

    // A detail screen without its map cannot be built: the error page shows instead.
    RouteUtils::push(QStringLiteral("/messageDetail"));
    EXPECT_EQ(top(), QStringLiteral("RouteError"));
    // The error page is still on the stack here, and this push goes on top of it.
    RouteUtils::push(QStringLiteral("/messageDetail"),
                     QVariantMap{{QStringLiteral("messageId"), QStringLiteral("12")}});
    EXPECT_EQ(top(), QStringLiteral("StateRoute_messageDetail"));
    EXPECT_EQ(m_nav->currentRoute()->arguments().toMap().value(QStringLiteral("messageId")).toString(),
              QStringLiteral("12"));
}

TEST_F(Router, PushCompletesWithThePoppedValue) {
    // The task is kept and awaited only after the pop, because it completes with the popped value;
    // waiting on it first would block the test.
    auto task =
        RouteUtils::push(QStringLiteral("/webView"), QVariantMap{{QStringLiteral("title"), QStringLiteral("T")}});
    EXPECT_TRUE(RouteUtils::canPop());
    EXPECT_TRUE(RouteUtils::pop(QStringLiteral("done")));
    EXPECT_EQ(QCoro::waitFor(std::move(task)).toString(), QStringLiteral("done"));
    EXPECT_EQ(top(), QStringLiteral("StateRoute_"));
    // Only the shell is left, and it cannot be popped.
    EXPECT_FALSE(RouteUtils::pop());
}

// The stack goes from shell, message and setAccount to login alone, then to register alone.
// popToRoot must therefore bring the shell back although go() had removed it, not merely pop down
// to it.
TEST_F(Router, GoReplacesTheStackAndPopToRootReturnsToTheShell) {
    RouteUtils::push(QStringLiteral("/message"));
    RouteUtils::push(QStringLiteral("/setAccount"));
    RouteUtils::go(QStringLiteral("/login"));
    settle();
    EXPECT_EQ(RouteRegisterImpl::instance().routeConfig()->stackNames(),
              QStringList{QStringLiteral("StateRoute_login")});
    RouteUtils::replace(QStringLiteral("/register"));
    EXPECT_EQ(top(), QStringLiteral("StateRoute_register"));
    RouteUtils::popToRoot();
    settle();
    EXPECT_EQ(RouteRegisterImpl::instance().routeConfig()->stackNames(), QStringList{QStringLiteral("StateRoute_")});
    EXPECT_NE(topAs<IndexPage>(), nullptr);
}

TEST_F(Router, EveryRouteOpens) {
    // With a token the guard lets the guarded paths through, so each route can be checked by its
    // own name.
    StorageUtil::setToken(QStringLiteral("token"));
    const QHash<QString, QVariant> args{
        {QStringLiteral("/webView"), QVariantMap{{QStringLiteral("title"), QStringLiteral("Help")},
                                                 {QStringLiteral("url"), QStringLiteral("https://example.com")}}},
        {QStringLiteral("/messageDetail"), QVariantMap{{QStringLiteral("messageId"), QStringLiteral("1")}}},
        {QStringLiteral("/setResult"), QVariantMap{{QStringLiteral("account"), QStringLiteral("amy")}}},
    };
    // Skips "/", which has a real page and no placeholder. Paths missing from args are pushed with
    // an invalid QVariant, the same as passing no arguments.
    for (const QString& path : kPaths.mid(1)) {
        RouteUtils::push(path, args.value(path));
        const auto route = RouteRegisterImpl::instance().routeForPath(path);
        EXPECT_EQ(top(), route->name()) << path.toStdString();
        auto* page = topAs<PlaceholderPage>();
        ASSERT_NE(page, nullptr) << path.toStdString();
        EXPECT_EQ(page->path(), path);
        RouteUtils::pop();
    }
}

TEST_F(Router, AProvidedRouteTakesThePlaceholdersPlace) {
    // Resets the registry but not the providers, so the shell's provider from SetUp stays in
    // force. The new one has to be in place before initRoute, and the path list must come out
    // unchanged because a provided route fills the existing slot.
    RouteRegisterImpl::instance().resetForTesting();
    RouteProviders::provide(std::make_shared<CommonRoute>(
        QStringLiteral("/zjAd"), [](QWidget*, const RouterState&) { return new QLabel(QStringLiteral("ads")); }));
    RouteUtils::initRoute(AppRouteConfig::standard());
    EXPECT_EQ(RouteRegisterImpl::instance().paths(), kPaths);
    // The navigator from SetUp belongs to the router that was just reset, so the pointer is
    // fetched again.
    m_nav = RouteRegisterImpl::instance().routeConfig()->navigator();
    RouteUtils::push(QStringLiteral("/zjAd"));
    auto* label = qobject_cast<QLabel*>(topPage());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("ads"));
}

TEST_F(Router, NavContextIsTheTopPage) {
    EXPECT_EQ(RouteUtils::navContext(), topPage());
    RouteUtils::push(QStringLiteral("/message"));
    EXPECT_EQ(RouteUtils::navContext(), topPage());
}

}  // namespace
