// Version precedence and the decision which upgrade prompt to show.
#include "app/app_utils/storage/config_storage.h"
#include "app/pages/home/upgrade/upgrade_checker.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"

#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Parses both strings and compares them. If either fails to parse, the EXPECT records it with both
// texts and the result is 0, so a caller expecting "less" or "greater" fails too, while a caller
// expecting equality relies on the EXPECT here to report it.
int cmp(const char* a, const char* b) {
    const auto x = SemanticVersion::parse(QString::fromLatin1(a));
    const auto y = SemanticVersion::parse(QString::fromLatin1(b));
    EXPECT_TRUE(x && y) << a << " " << b;
    return x && y ? SemanticVersion::compare(*x, *y) : 0;
}

// A null pointer leaves the version unset, while "" sets it to an empty string; the decision table
// uses both. The link is filled in every time, so a None result never comes from a missing link.
ConfigModel config(const char* min, const char* latest) {
    ConfigModel c;
    if (min) c.windowsMinVersion = QString::fromLatin1(min);
    if (latest) c.windowsLatestVersion = QString::fromLatin1(latest);
    c.windowsLatestLink = QStringLiteral("https://velunar.test/download");
    return c;
}

}  // namespace

TEST(SemanticVersionTest, PrecedenceFollowsTheVersioningRules) {
    // Each is older than the next.
    const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.2.3",        "1.2.4",         "1.3.0-beta",       "1.3.0",
                             "1.10.0",       "9.0.0",         "10.0.0",           "99999999999999999999.0.0"};
    // Only neighbours are compared, 15 pairs from 16 entries, each in both directions so that a
    // one-sided comparison is caught. The last entry exceeds 18446744073709551615, the largest
    // unsigned 64-bit value, so a major number held in a plain integer would overflow there.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(cmp(ordered[i], ordered[i + 1]), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(cmp(ordered[i + 1], ordered[i]), 0) << ordered[i + 1] << " > " << ordered[i];
    }
    EXPECT_EQ(cmp("1.0.0+build.1", "1.0.0+build.2"), 0);  // build metadata has no say
    // Leading zeros are accepted and do not count: 01 equals 1.
    EXPECT_EQ(cmp("01.2.3", "1.2.3"), 0);
    // Compared as text, "10" would sort before "2" and this would fail.
    EXPECT_LT(cmp("1.0.0-2", "1.0.0-10"), 0);   // numeric identifiers by value
    // "9a" contains a letter, so it is text as a whole; reading just its leading 9 would put it
    // below 10.
    EXPECT_LT(cmp("1.0.0-10", "1.0.0-9a"), 0);  // numbers rank below text

    // Parsing takes the whole string or nothing: a missing third number, a prefix, a leading
    // space, an empty identifier or a stray character each yield no version.
    for (const char* bad : {"", "1.2", "v1.2.3", "1.2.3-", "1.2.3-beta..1", "1.2.3+", " 1.2.3", "1.2.3-bet@"}) {
        EXPECT_FALSE(SemanticVersion::parse(QString::fromLatin1(bad))) << bad;
    }
}

TEST(UpgradeDecisionTest, ForcedBelowMinimumOptionalBelowLatest) {
    struct Case {
        const char* app;
        // An absent configuration is a different case from one that is present but lacks its
        // minimum.
        std::optional<ConfigModel> config;
        bool optionalAllowed;
        UpgradePrompt expected;
    };
    // The minimum is tested before the latest version. With minimum 1.2.4, app 1.2.3 is forced;
    // with minimum 1.2.3 it is merely below 1.3.0, so the preference decides. A version that
    // cannot be parsed, whether the app's, the minimum or the latest, gives None, even for "dev"
    // against 9.0.0.
    const Case cases[] = {
        {"1.2.3", config("1.2.4", "1.3.0"), true, UpgradePrompt::Forced},
        {"1.2.3", config("1.2.4", "1.3.0"), false, UpgradePrompt::Forced},  // forced ignores the preference
        {"1.2.3", config("1.2.3", "1.3.0"), true, UpgradePrompt::Optional},
        {"1.2.3", config("1.2.3", "1.3.0"), false, UpgradePrompt::None},
        {"1.3.0-beta", config("1.0.0", "1.3.0"), true, UpgradePrompt::Optional},
        {"1.3.0", config("1.0.0", "1.3.0"), true, UpgradePrompt::None},
        {"1.4.0", config("1.0.0", "1.3.0"), true, UpgradePrompt::None},
        {"1.2.3", config(nullptr, "1.3.0"), true, UpgradePrompt::None},  // no minimum: no check at all
        {"1.2.3", config("1.0", "1.3.0"), true, UpgradePrompt::None},
        {"1.2.3", config("1.0.0", ""), true, UpgradePrompt::None},
        {"dev", config("9.0.0", "9.0.0"), true, UpgradePrompt::None},
        {"1.2.3", std::nullopt, true, UpgradePrompt::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpgradeMixin::decide(QString::fromLatin1(c.app), c.config, c.optionalAllowed), c.expected)
            << c.app << " min=" << (c.config ? c.config->windowsMinVersion.value_or("-").toStdString() : "none")
            << " allowed=" << c.optionalAllowed;
    }
}

class UpgradeCheckTest : public ::testing::Test {
protected:
    // The preferences path is set before initSP runs, so the store starts from this test's own
    // temporary file.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SPUtils::instance().setFilePath(m_dir.filePath(QStringLiteral("prefs.json")));
        testsupport::runTask(SPUtils::instance().initSP());
    }
    // The app version is global state; clearing it keeps one test's version from reaching the
    // next.
    void TearDown() override {
        StorageUtil::setAppVersion(QString());
    }
    void store(const char* min, const char* latest) {
        testsupport::runTask(ConfigStorage::save(config(min, latest).toJson()));
    }
    // Each start of the home screen runs the check once.
    void start() {
        // A new mixin per start means that whatever is remembered between two starts comes from
        // storage, not from the object.
        UpgradeMixin mixin([this](const QString& link, bool forced) { m_shown.push_back({link, forced}); });
        testsupport::runTask(mixin.fetchVersionUpdate());
    }

    testsupport::PrefsTempDir m_dir;
    // Collects link and forced flag over all starts of one test and is not cleared between them,
    // so sizes are running totals.
    std::vector<std::pair<QString, bool>> m_shown;
};

TEST_F(UpgradeCheckTest, OptionalPromptOncePerInstalledVersion) {
    StorageUtil::setAppVersion(QStringLiteral("1.2.3"));
    start();  // nothing stored yet
    EXPECT_TRUE(m_shown.empty());

    store("1.2.3", "1.3.0");
    // With no answer recorded for this version, the preference defaults to true.
    EXPECT_TRUE(StorageUtil::upgrade());
    // The first start shows the prompt and turns the preference off; the second finds it off and
    // adds nothing.
    start();
    start();
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0], std::make_pair(QStringLiteral("https://velunar.test/download"), false));
    EXPECT_FALSE(StorageUtil::upgrade());

    // A newer installed version has its own preference and is asked again.
    StorageUtil::setAppVersion(QStringLiteral("1.2.4"));
    // 1.2.4 is above the minimum 1.2.3 and still below 1.3.0, so the total rises from one to two.
    start();
    EXPECT_EQ(m_shown.size(), 2u);
}

TEST_F(UpgradeCheckTest, ForcedPromptEveryStartAndKeepsTheOptionalOne) {
    StorageUtil::setAppVersion(QStringLiteral("1.2.3"));
    store("1.2.4", "1.3.0");
    start();
    start();
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_TRUE(m_shown[0].second && m_shown[1].second);
    // Being forced does not use up the optional prompt, which can still appear once the minimum is
    // met.
    EXPECT_TRUE(StorageUtil::upgrade());
}
