/*
 * Runs a screen's widgets in a real window against a local server process, pumping the event loop
 * until the interface reaches the expected state. The server is static and lives for a suite,
 * while the window, preferences and toast list belong to one test. A test usually signs in, adds
 * its view with show(), acts on it, and waits with settle() or waitFor() before checking. Overlays
 * are looked up under the same host window that SetUp registers, so that registration has to stay
 * valid until TearDown has dismissed them.
 */
#pragma once
// What the rewards screen tests share: the devserver on loopback behind the app's request
// pipeline (loading overlay included, so the pipeline closes the draw's panel as it does in
// the app), fresh preferences per test, a window the screen and its overlays live in, toasts
// recorded as they are shown, and screenshots under <build>/screenshots/screens.

#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/dialog_loading_overlay.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/toast_presenter.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/frame_scheduler.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"
#include "tests/support/ui_settle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace rewardstest {

using namespace std::chrono_literals;
using Json = DevServerProcess::Json;

class RewardsUiFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        testsupport::chainClientOnce({.loading = std::make_shared<DialogLoadingOverlay>()});
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    // Server state and locale are reset before any widget exists, so views are built in English on
    // fresh data. The window is registered as overlay host before the toast handler is installed,
    // because that handler shows its toasts through DialogUtils.
    void SetUp() override {
        testsupport::freshClient(m_dir, s_server->origin());
        AppDevice::deviceId = QStringLiteral("rewards-ui-device");
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
        s_server->reset();
        m_window = std::make_unique<QWidget>();
        m_window->resize(720, 900);
        m_layout = new QVBoxLayout(m_window.get());
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_window->show();
        DialogUtils::setHostWindow(m_window.get());
        ToastPresenter::install([this](const QString& m) {
            toasts << m;
            DialogUtils::showToast(m);
        });
    }
    void TearDown() override {
        while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
        // Lets the dismissed overlays finish while their window still exists. The host pointer is
        // then cleared before the window is destroyed, so DialogUtils is not left holding a dead
        // widget.
        settle();
        DialogUtils::setHostWindow(nullptr);
        m_window.reset();
        // The handler captures this fixture and must not outlive it.
        ToastPresenter::install({});
        settle();
        // The locale is global, and tests that loop over the languages leave it on the last one.
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
    }

    // Signs an account in and stores its record, as the sign-in screen leaves it.
    static void signIn(const QString& user = QStringLiteral("demo"), const QString& password = QStringLiteral("demo1234")) {
        const ResResult r = testsupport::runTask(RequestManager::usernameLogin(user, password));
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
        // The login answer is checked only for success; the record that gets stored comes from
        // this second request, which needs the session the login opened.
        const ResResult info = testsupport::runTask(RequestManager::fetchSystemUserInfo());
        ASSERT_TRUE(info.isSuccess());
        testsupport::runTask(UserInfoStorage::save(info.payload()));
    }

    // Adding to the layout makes the window the view's parent and therefore its owner. The
    // explicit show() is needed because a child added to an already visible window stays hidden.
    void show(QWidget* view) {
        m_layout->addWidget(view);
        view->show();
        settle();
    }

    static void settle() { testsupport::settleUi(4); }
    // A timeout is reported only through the result, so callers have to assert on it.
    static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
        return testsupport::waitForUi(pred, limit, 4);
    }

    // The topmost overlay's content of a type, if one is up.
    template <class W>
    static W* overlayView() {
        QWidget* host = DialogUtils::hostWindow();
        if (!host) return nullptr;
        // Later siblings are drawn above earlier ones, so the search runs backwards and takes the
        // first visible match. The visibility test passes over hidden widgets of the same type.
        const auto all = host->findChildren<W*>();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if ((*it)->isVisible()) return *it;
        }
        return nullptr;
    }

    static size_t count(const std::string& path) { return s_server->requests(path).size(); }

    void screenshot(const QString& name) {
        // Pending layout and paint work has to finish first, or the grab could catch a half-built
        // screen.
        settle();
        const QString dir =
            QString::fromLocal8Bit(qgetenv("VELUNAR_BUILD_DIR")) + QStringLiteral("/screenshots/screens");
        QDir().mkpath(dir);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(m_window->grab().save(file)) << file.toStdString();
        std::cout << "screenshot " << file.toStdString() << std::endl;
    }

    // Every focusable control in the Tab chain under root, with its accessible name checked
    // against its visible text where it shows one.
    static QList<QWidget*> tabChain(QWidget* root) {
        QList<QWidget*> out;
        QWidget* w = root;
        // The focus chain is a ring through the whole window, so the walk ends on returning to
        // root, and widgets outside root are filtered out. The limit of 400 steps keeps a chain
        // that never comes back from hanging the test.
        for (int guard = 0; guard < 400; ++guard) {
            w = w->nextInFocusChain();
            if (w == root) break;
            // TabFocus is a single bit: StrongFocus contains it and passes, ClickFocus does not
            // and is left out.
            if (root->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) out << w;
        }
        return out;
    }
    // A button with text of two or more characters must carry exactly that text as its accessible
    // name. Buttons with shorter text are skipped altogether, and other controls, such as a line
    // edit, only need some name. An empty list passes.
    static void expectNamedByText(const QList<QWidget*>& controls) {
        for (QWidget* w : controls) {
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                if (b->text().isEmpty() || b->text().size() == 1) continue;  // icons carry their own names
                EXPECT_EQ(b->accessibleName(), b->text()) << w->objectName().toStdString();
            }
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString() << " "
                                                        << w->metaObject()->className();
        }
    }

    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    QStringList toasts;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window, so it must not be used once TearDown has reset m_window.
    QVBoxLayout* m_layout = nullptr;
};

}  // namespace rewardstest
