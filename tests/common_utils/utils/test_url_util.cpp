/*
 * Checks which links UrlUtil hands to the launcher and when the user sees a toast instead. The
 * fixture puts a recording launcher and a toast callback into static slots, and the tests then
 * compare what each of them collected. A refused link must leave the launcher untouched, while a
 * launcher that reports failure must still lead to a toast.
 */
#include "common_utils/utils/toast_presenter.h"
#include "common_utils/utils/url_util.h"
#include "engine/services.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class RecordingLauncher final : public tressel::UrlLauncher {
public:
    QList<QUrl> opened;
    bool result = true;
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return result;
    }
};

class Urls : public ::testing::Test {
protected:
    RecordingLauncher launcher;
    QStringList toasts;
    void SetUp() override {
        UrlUtil::setLauncher(&launcher);
        ToastPresenter::install([this](const QString& m) { toasts.append(m); });
    }
    void TearDown() override {
        // The launcher and the captured this end with the fixture, so both static slots are
        // emptied before they would dangle.
        UrlUtil::setLauncher(nullptr);
        ToastPresenter::install({});
    }
};

TEST_F(Urls, WebAndMailLinksGoToTheLauncher) {
    EXPECT_TRUE(UrlUtil::openUrl("https://example.test/pay?token=t"));
    EXPECT_TRUE(UrlUtil::openUrl(" http://example.test ", LaunchMode::externalApplication));
    EXPECT_TRUE(UrlUtil::openUri(QUrl("mailto:support@example.test")));
    ASSERT_EQ(launcher.opened.size(), 3);
    EXPECT_EQ(launcher.opened[0].toString(), "https://example.test/pay?token=t");
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(Urls, LauncherFailureShowsTheToast) {
    launcher.result = false;
    EXPECT_FALSE(UrlUtil::openUri(QUrl("https://example.test")));
    EXPECT_EQ(toasts, QStringList{QString::fromUtf8("无法打开链接")});
}

TEST_F(Urls, OtherSchemesAndBrokenLinksAreRefused) {
    const char* refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "C:\\Windows\\system32\\calc.exe", "ms-settings:network", "",
        "https://",           "not a url at all"};
    for (const char* url : refused) {
        EXPECT_FALSE(UrlUtil::openUrl(QString::fromUtf8(url))) << url;
    }
    EXPECT_TRUE(launcher.opened.isEmpty());
    // Each of the seven links adds its own toast, so a refusal is never silent.
    EXPECT_EQ(toasts.size(), int(std::size(refused)));
}

}  // namespace
