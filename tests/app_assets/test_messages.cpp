// The message tables and lookups: completeness of both tables, parameters, fallback.
#include "app_assets/s.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace {

// The English locale has no country part, so its table is the one stored under "en". The Chinese
// one is stored under "zh_CN", language and country joined.
const LocaleId kEn{QStringLiteral("en"), QString()};
const LocaleId kZh{QStringLiteral("zh"), QStringLiteral("CN")};

class Messages : public ::testing::Test {
protected:
    // The tables and the current language belong to S itself, not to one object, so a replaced
    // table or an English load would leak into the next test. The reset comes before the load, so
    // that the load runs against the restored tables.
    void TearDown() override {
        S::resetTablesForTesting();
        S::load(kZh);
    }
};

// Collects the names written in braces, without the braces: "{d}d {h}h" gives the set {d, h}.
// Being a set, it ignores order and repeats, so two languages may place the same parameters
// differently. A mark such as %T is not counted.
QSet<QString> placeholders(const QString& text) {
    QSet<QString> out;
    static const QRegularExpression re(QStringLiteral("\\{(\\w+)\\}"));
    for (auto it = re.globalMatch(text); it.hasNext();) out.insert(it.next().captured(1));
    return out;
}

TEST_F(Messages, BothTablesHoldEveryKeyAndOnlyTwoEnglishTextsAreEmpty) {
    const QStringList keys = S::keys();
    // The 368 keys of the shipped tables plus the client's own, one per line.
    const QStringList added{
        QStringLiteral("no_plans"),      // the shop's empty list
        QStringLiteral("showPassword"),  // the password fields' reveal button
        QStringLiteral("hidePassword"),
        // node latency on the home screen
        QStringLiteral("test_latency"),
        QStringLiteral("latency_testing"),
        QStringLiteral("latency_ms"),
        QStringLiteral("latency_timeout"),
        // tray notices and the connection time
        QStringLiteral("tray_title"),
        QStringLiteral("tray_connect_failed"),
        QStringLiteral("tray_connection_lost"),
        QStringLiteral("tray_connection_lost_plain"),
        QStringLiteral("connected_for"),
        // the More page's app settings and diagnostics
        QStringLiteral("app_settings"),
        QStringLiteral("auto_connect"),
        QStringLiteral("start_at_login"),
        QStringLiteral("start_at_login_failed"),
        QStringLiteral("save_diagnostics"),
        QStringLiteral("diagnostics_saved"),
        QStringLiteral("diagnostics_failed"),
        // the device manager's reload button
        QStringLiteral("reload_list"),
    };
    // Each expected key is named when it is missing, which the bare count below could not do.
    for (const QString& key : added) EXPECT_TRUE(keys.contains(key)) << key.toStdString();
    // The list holds 20 keys, so 388 are expected. A key added to the tables has to be added to
    // the list too, or this count fails.
    EXPECT_EQ(keys.size(), 368 + added.size());
    // The set drops repeats. Without this check a key listed twice could hide a missing one, since
    // the total would still be right.
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size()) << "duplicate keys";
    QStringList emptyEnglish;
    for (const QString& key : keys) {
        const auto zh = S::tableText(QStringLiteral("zh_CN"), key);
        const auto en = S::tableText(QStringLiteral("en"), key);
        // The optional tells an absent key from one whose text is empty. Both checks assert,
        // because the lines below dereference the values.
        ASSERT_TRUE(zh.has_value()) << key.toStdString();
        ASSERT_TRUE(en.has_value()) << key.toStdString();
        // A Chinese text may never be empty, as it is what a lookup shows when the current table
        // lacks the key.
        EXPECT_FALSE(zh->isEmpty()) << key.toStdString();
        if (en->isEmpty()) emptyEnglish << key;
        // A translation that drops or misspells a parameter would leave it unfilled on screen, so
        // both texts must name the same ones.
        EXPECT_EQ(placeholders(*zh), placeholders(*en)) << key.toStdString();
    }
    // Sorting makes the comparison independent of the order in which S::keys() lists the keys.
    emptyEnglish.sort();
    EXPECT_EQ(emptyEnglish, (QStringList{QStringLiteral("expiry_date"), QStringLiteral("remaining")}));
}

TEST_F(Messages, ConstantTextsInBothLanguages) {
    struct Case {
        // A pointer to the getter lets one row call the same text on both language objects.
        QString (S::*get)() const;
        const char* en;
        const char* zh;
    };
    // The names and_ and register_ end in an underscore because the bare words are reserved in
    // C++. The empty English texts for expiry_date and remaining are expected as they are: a key
    // that is present but empty does not fall back to Chinese.
    const Case cases[] = {
        {&S::home, "Home", "首页"},
        {&S::myAccount, "Account Settings", "账户设置"},
        {&S::smart_mode, "Smart Mode (For CN Users)", "智能模式（适合中国用户）"},
        {&S::last_updated, "Last Updated: %T", "上次更新：%T"},
        {&S::accept, "Confirm", "开心收下"},
        {&S::expiry_date, "", "到期"},
        {&S::remaining, "", "剩"},
        {&S::and_, "and", "和"},
        {&S::register_, "Sign Up", "注册"},
        {&S::not_latest_version, "Your version is outdated\nUpgrade to the latest for new features",
         "您的版本过旧\n升级到最新版本体验新功能"},
    };
    // Both objects are alive together, so the loop also shows that the second load leaves the
    // first object's texts alone.
    const S en = S::load(kEn);
    const S zh = S::load(kZh);
    for (const auto& c : cases) {
        EXPECT_EQ((en.*c.get)(), QString::fromUtf8(c.en));
        EXPECT_EQ((zh.*c.get)(), QString::fromUtf8(c.zh));
    }
}

TEST_F(Messages, ParameterisedTexts) {
    const S en = S::load(kEn);
    const S zh = S::load(kZh);
    const QString p = QStringLiteral("42");
    EXPECT_EQ(en.auto_renew(QStringLiteral("$9.99")), QStringLiteral("Auto-renews at $9.99. Cancel anytime."));
    EXPECT_EQ(zh.auto_renew(QStringLiteral("$9.99")), QStringLiteral("到期按$9.99自动续费, 可随时取消"));
    // The arguments are days, hours and minutes in that order; three different numbers would
    // expose a swap.
    EXPECT_EQ(en.duration_format(3, 4, 5), QStringLiteral("3d 4h 5m"));
    EXPECT_EQ(zh.duration_format(3, 4, 5), QStringLiteral("3天4小时5分钟"));
    // The amount is text and is inserted as given, so "8.0" is not shortened to "8".
    EXPECT_EQ(en.discountCodeAmount(QStringLiteral("8.0")), QStringLiteral("Discount Code: 8.0 Off"));
    EXPECT_EQ(zh.discountCodeAmount(QStringLiteral("8.0")), QStringLiteral("优惠码折扣: 8.0折"));
    EXPECT_EQ(en.retrieve_in_amount(p), QStringLiteral("Retry in 42s"));
    EXPECT_EQ(zh.retrieve_in_amount(p), QStringLiteral("重新获取42s"));
    EXPECT_EQ(en.remaining_days_amount(p), QStringLiteral("42 days remaining"));
    EXPECT_EQ(zh.remaining_days_amount(p), QStringLiteral("剩42天"));
    EXPECT_EQ(en.online_limit(p), QStringLiteral("Devices: 42"));
    EXPECT_EQ(zh.invite_rule2(p), QStringLiteral("2.好友首次购买后，您将获得购买时长的42%奖励"));
    EXPECT_EQ(en.today_check_in_progress(QStringLiteral("3/10")), QStringLiteral("Check-in(3/10)"));
    // A value that looks like a placeholder is inserted as it is, not expanded again.
    EXPECT_EQ(en.savePercent(QStringLiteral("{p}")), QStringLiteral("Save {p}"));
}

TEST_F(Messages, KeyMissingFromCurrentTableShowsChineseDefault) {
    // This table holds one key only and replaces the English one, so every other key is missing
    // from it.
    auto en = QHash<QString, QString>();
    en.insert(QStringLiteral("home"), QStringLiteral("Home"));
    S::setTableForTesting(QStringLiteral("en"), en);
    const S s = S::load(kEn);
    EXPECT_EQ(s.home(), QStringLiteral("Home"));
    EXPECT_EQ(s.more(), QStringLiteral("更多"));
    // The parameter is filled into the fallback text as well, and text() below falls back just as
    // the named getters do.
    EXPECT_EQ(s.hours_amount(QStringLiteral("5")), QStringLiteral("5小时"));
    EXPECT_EQ(s.text(QStringLiteral("more")), QStringLiteral("更多"));
}

TEST_F(Messages, LoadPicksTableByLocaleName) {
    // A country without a table of its own does not cost the language its texts: en_US still reads
    // English.
    EXPECT_EQ(S::load(LocaleId::parse(QStringLiteral("en_US"))).home(), QStringLiteral("Home"));
    // Parsing accepts a hyphen and a lower-case country, and the name comes back in the form the
    // tables use.
    EXPECT_EQ(S::load(LocaleId::parse(QStringLiteral("zh-cn"))).localeName(), QStringLiteral("zh_CN"));
    // No table for Taiwan: every lookup shows the built-in Chinese text.
    EXPECT_EQ(S::load(LocaleId::parse(QStringLiteral("zh_TW"))).home(), QStringLiteral("首页"));
    // S::current follows the last load; a copy taken earlier keeps its language.
    const S en = S::load(kEn);
    S::load(kZh);
    EXPECT_EQ(S::current().home(), QStringLiteral("首页"));
    EXPECT_EQ(en.home(), QStringLiteral("Home"));
}

TEST_F(Messages, DynamicLookupByKey) {
    const S en = S::load(kEn);
    EXPECT_EQ(en.text(QStringLiteral("recommendations")), QStringLiteral("Referrals"));
    // An unknown key has no Chinese default either, so the result is empty and not the key's name.
    EXPECT_EQ(en.text(QStringLiteral("no_such_key")), QString());
    EXPECT_TRUE(S::hasKey(QStringLiteral("notifications")));
    // Keys are compared with their case, so the capital N makes this a different key.
    EXPECT_FALSE(S::hasKey(QStringLiteral("Notifications")));
}

}  // namespace
