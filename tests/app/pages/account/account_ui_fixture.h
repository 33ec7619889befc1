/*
 * Puts the account pages on a real navigator so tests can walk through them as a user would. SetUp
 * clears the global route and tab registries, registers the pages, then starts the router and
 * makes its navigator the host for dialogs and toasts. Tests look up the top page or the shell by
 * widget type and wait for conditions, because pages and data arrive over several turns of the
 * event loop. TearDown undoes the global state before the base fixture finishes.
 */
#pragma once
// The account screens on the real router offscreen: the shell at "/", the account routes and
// tab registered, overlays on the navigator's window, screenshots under
// <build>/screenshots/screens.

#include "account_fixture.h"

#include "app/pages/account/my_account_page.h"
#include "app/pages/index/index_page.h"
#include "app/pages/index/index_tabs.h"
#include "app/router/route_providers.h"
#include "app/router/route_register_impl.h"
#include "app/router/route_utils.h"
#include "app/router/app_router.h"
#include "app/router/bottom_nav_utils.h"
#include "common_widgets/dialog_utils.h"
#include "tressel_utils/widgets/route_navigator.h"
#include "tests/support/ui_settle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>

#include <iostream>

namespace accounttest {

class AccountUiFixture : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // Routes, providers and tabs are process-wide, so anything left from an earlier test is
        // dropped before this one registers its own.
        RouteRegisterImpl::instance().resetForTesting();
        RouteProviders::clearForTesting();
        IndexTabs::resetForTesting();
        IndexPage::provideRoute();
        // The lambda calls the virtual connection() when a page asks for it, so an override in a
        // derived fixture takes effect.
        AccountPages::registerPages([this] { return connection(); });
        provideOtherRoutes();
        RouteUtils::initRoute(AppRouteConfig::standard());
        // The navigator belongs to the route config, so it can be fetched only after initRoute has
        // run.
        m_nav = RouteRegisterImpl::instance().routeConfig()->navigator();
        // Without transitions a new page is in place at once, and screenshots don't catch it
        // halfway.
        m_nav->setTransitionDuration(0);
        m_nav->resize(640, 900);
        m_nav->show();
        DialogUtils::setHostWindow(m_nav);
        // The host window installs the overlay presenter; keep a record of what it shows.
        ToastPresenter::install([this](const QString& m) {
            // This takes the place of the recorder set by the base fixture, so it has to keep the
            // list as well as show the toast on screen.
            toasts << m;
            DialogUtils::showToast(m);
        });
        settle();
    }
    void TearDown() override {
        while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
        // Overlays are dismissed before this, while their host window is still set. After the
        // reset, m_nav is no longer used.
        RouteRegisterImpl::instance().resetForTesting();
        DialogUtils::setHostWindow(nullptr);
        IndexTabs::resetForTesting();
        settle();
        // A test may have switched to Chinese. The base sets English once per suite, so it has to
        // be put back here for the next test.
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
        AccountFixture::TearDown();
    }

    // The tunnel deletion stops; the end-to-end test puts the host's real one here.
    virtual AccountConnection connection() { return {}; }
    // Screens of other areas a test walks into.
    virtual void provideOtherRoutes() {}

    static void settle() { testsupport::settleUi(4); }
    // Keeps the interface running while it waits, and returns false when the limit passes without
    // the condition holding.
    static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
        return testsupport::waitForUi(pred, limit, 4);
    }

    QString top() const { return m_nav->currentRoute() ? m_nav->currentRoute()->name() : QString(); }
    QWidget* topPage() const { return m_nav->pageOf(m_nav->currentRoute()); }
    template <class W>
    W* topAs() const {
        // The page may be the wanted widget itself or merely contain it, so both are tried. Null
        // means there is no page on top or no such widget in it.
        QWidget* page = topPage();
        if (auto* w = qobject_cast<W*>(page)) return w;
        return page ? page->findChild<W*>() : nullptr;
    }
    IndexPage* shell() const {
        // Goes through the whole stack and not just the top, because the shell may lie under
        // pushed pages.
        for (Route* r : m_nav->routes()) {
            if (QWidget* p = m_nav->pageOf(r)) {
                if (auto* s = p->findChild<IndexPage*>()) return s;
            }
        }
        return nullptr;
    }
    // The shell's account tab, shown.
    MyAccountView* openTab() {
        // Each round takes whatever step is possible: select the tab once the shell exists, then
        // pick up the view once its page is built. On a timeout the expectation fails and null is
        // returned, so callers should check the result.
        MyAccountView* view = nullptr;
        EXPECT_TRUE(waitFor([&] {
            IndexPage* s = shell();
            if (s && s->currentIndex() != IndexTabs::kMyAccount) s->selectTab(IndexTabs::kMyAccount);
            auto* page = s ? s->findChild<MyAccountDesktopPage*>() : nullptr;
            view = page ? page->view() : nullptr;
            return view != nullptr;
        }));
        return view;
    }

    // Anything other than "en" selects simplified Chinese.
    static void useLanguage(const QString& lang) {
        AppLocale::setupLocale(LangTypes::locale(lang == "en" ? LangType::en : LangType::zhCN));
    }
    void screenshot(const QString& name) {
        settle();
        const QString dir =
            QString::fromLocal8Bit(qgetenv("VELUNAR_BUILD_DIR")) + QStringLiteral("/screenshots/screens");
        // The name may contain slashes, which is why the parent directory is worked out from the
        // full file path and created before saving.
        const QString file = QDir::cleanPath(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(m_nav->window()->grab().save(file)) << file.toStdString();
        std::cout << "screenshot " << file.toStdString() << std::endl;
    }

    RouteNavigator* m_nav = nullptr;
};

}  // namespace accounttest
