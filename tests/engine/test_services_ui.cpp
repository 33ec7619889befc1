#include "engine/engine.h"
#include "engine/qt_services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace tressel;

TEST(WindowManager, PreventCloseTurnsCloseIntoARequest) {
    QWidget window;
    QtWindowManager wm(&window);
    wm.show();
    // The spy has to be attached before the close, as it records only signals sent after that.
    QSignalSpy requested(&wm, &WindowManager::closeRequested);

    wm.setPreventClose(true);
    window.close();
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(window.isVisible());

    // The app's own close goes through even with the flag set.
    wm.close();
    EXPECT_FALSE(window.isVisible());
}

TEST(WindowManager, SizeAndMinimum) {
    QWidget window;
    QtWindowManager wm(&window);
    wm.setSize({800, 600});
    wm.setMinimumSize({600, 600});
    wm.center();
    // The minimum is set after the size and is not larger than it, so neither that call nor
    // centring may change 800 by 600.
    EXPECT_EQ(window.size(), QSize(800, 600));
    EXPECT_EQ(window.minimumSize(), QSize(600, 600));
}

TEST(DeepLinks, FirstSchemeArgumentIsTheLink) {
    // The flag is skipped, the first link wins over the later one, and its query is kept whole.
    EXPECT_EQ(QtDeepLinks::linkFromArguments({"--flag", "velunar://open?token=t", "velunar://x"}),
              std::optional<QString>("velunar://open?token=t"));
    EXPECT_FALSE(QtDeepLinks::linkFromArguments({"https://example.invalid"}).has_value());
}

TEST(SecureStorage, FallbackFileIsPrivateAndRoundTrips) {
    QTemporaryDir dir;
    // No secret service answers inside the test environment's private bus address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    KeychainSecureStorage store("velunar-test", dir.path());
    EXPECT_TRUE(testsupport::runTask(store.write("kDeviceId", "abc")));
    EXPECT_EQ(testsupport::runTask(store.read("kDeviceId")), std::optional<QString>("abc"));
    EXPECT_FALSE(testsupport::runTask(store.read("missing")).has_value());
    // The file exists only when the fallback is in use. Masking with the group and other bits must
    // leave nothing, while the owner's own bits are free to vary.
    if (store.usingFallback()) {
        const QFile f(dir.filePath("secure_store.json"));
        EXPECT_EQ(
            f.permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
    }
    EXPECT_TRUE(testsupport::runTask(store.remove("kDeviceId")));
    EXPECT_FALSE(testsupport::runTask(store.read("kDeviceId")).has_value());
}

TEST(Engine, AssetsAndRegistrationOrder) {
    Engine engine("/opt/velunar/data", {"a"});
    EXPECT_EQ(engine.assetPath("assets/app/tray_icon.ico"),
              QString("/opt/velunar/data/tressel_assets/assets/app/tray_icon.ico"));
    QtUrlLauncher urls;
    // A null service still takes its place in the order, so the names can be checked without
    // building real ones.
    engine.services().registerDeepLinks(nullptr);
    engine.services().registerConnectivity(nullptr);
    engine.services().registerUrlLauncher(&urls);
    EXPECT_EQ(engine.services().registrationOrder(), QStringList({"deep_links", "connectivity", "url_launcher"}));
    EXPECT_EQ(engine.services().urlLauncher(), &urls);
}

// The font warm-up's wait is run by whoever asks first, once; asking again (also from inside
// the wait) runs nothing, and a wait taken back before anyone asked never runs.
TEST(FontSetupWait, RunsOnceForTheFirstAsker) {
    int runs = 0;
    tressel::setFontSetupWait([&runs] {
        ++runs;
        tressel::awaitFontSetup();
    });
    tressel::awaitFontSetup();
    tressel::awaitFontSetup();
    EXPECT_EQ(runs, 1);

    tressel::setFontSetupWait([&runs] { ++runs; });
    tressel::setFontSetupWait({});
    tressel::awaitFontSetup();
    EXPECT_EQ(runs, 1);
}
