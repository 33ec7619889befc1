// The app-wide controller logs "first_open" on the first start only.
#include "app/root/app_hooks.h"
#include "app/root/root_controller.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "tests/support/prefs_temp_dir.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTemporaryDir>

namespace {

// Runs the same page-init event through two short-lived controllers over one preferences file in a
// temporary directory, changing just the stored first-install flag between them. Both rounds share
// one captured event list, so the second comparison shows that nothing was added to it.
TEST(RootControllerTest, FirstOpenIsLoggedOnlyWhileTheFirstInstallFlagHolds) {
    testsupport::PrefsTempDir dir;
    SPUtils::instance().setFilePath(dir.filePath(QStringLiteral("preferences.json")));
    QCoro::waitFor(SPUtils::initDefaultSP());
    QStringList events;
    AppHooks::logEvent = [&](const QString& name, const QVariantMap&) { events << name; };

    {
        RootController c;
        c.onLifecycleChanged(LifecycleState::onPageInit);
    }
    EXPECT_EQ(events, QStringList{QStringLiteral("first_open")});

    StorageUtil::setFirstInstall();
    {
        RootController c;
        c.onLifecycleChanged(LifecycleState::onPageInit);
    }
    EXPECT_EQ(events, QStringList{QStringLiteral("first_open")});
    // The hook holds the local list by reference, so it is cleared before that list goes away.
    AppHooks::logEvent = {};
}

}  // namespace
