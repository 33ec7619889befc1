// Choosing, storing and applying the language.
#include "app_assets/app_locale.h"
#include "app_assets/lang_type.h"
#include "app_assets/locale_utils.h"
#include "app_assets/preferences_access.h"

#include <gtest/gtest.h>

namespace {

// Checks how a language is picked from a code, from the system locale or from a stored choice, and
// how a choice is saved and announced. LocaleUtils is a single shared object and the preference
// access is global, so the fixture resets both before and after each of its tests. The plain tests
// call static mappings and need no reset.
class Language : public ::testing::Test {
protected:
    void SetUp() override {
        PreferencesAccess::reset();
        LocaleUtils::instance().resetForTesting();
    }
    // Resetting again drops hooks that refer to a finished test's local variables.
    void TearDown() override { SetUp(); }
};

// The language part decides: "zh_TW" is looked up as "zh", which "zh_CN" contains, so Taiwan also
// gets zhCN. "CN" on its own matches the same code by its second half. "de" and "fr" occur in
// neither code and fall back to en.
TEST(LangTypeTest, FromLangCodeTakesTheFirstMemberContainingTheLanguage) {
    const struct {
        const char* code;
        LangType expected;
    } cases[] = {
        {"zh_CN", LangType::zhCN}, {"zh_TW", LangType::zhCN}, {"zh", LangType::zhCN}, {"en_US", LangType::en},
        {"de_DE", LangType::en},   {"fr", LangType::en},      {"", LangType::en},     {"CN", LangType::zhCN},
    };
    for (const auto& c : cases) EXPECT_EQ(LangTypes::fromLangCode(QString::fromLatin1(c.code)), c.expected) << c.code;
}

TEST(LangTypeTest, LocalesFollowTheCodes) {
    EXPECT_EQ(LangTypes::language(LangType::en), QStringLiteral("en"));
    EXPECT_EQ(LangTypes::language(LangType::zhCN), QStringLiteral("zh_CN"));
    EXPECT_EQ(LangTypes::locale(LangType::en), (LocaleId{QStringLiteral("en"), QString()}));
    EXPECT_EQ(LangTypes::locale(LangType::zhCN), (LocaleId{QStringLiteral("zh"), QStringLiteral("CN")}));
    // value() returns a default locale when the list is too short, so a missing entry fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(AppLocale::supportedLocales().value(0).name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(AppLocale::supportedLocales().value(1).name(), QStringLiteral("en"));
}

TEST_F(Language, StartsChineseBeforeLoading) {
    EXPECT_EQ(LocaleUtils::instance().langType(), LangType::zhCN);
    EXPECT_EQ(LocaleUtils::instance().locale().name(), QStringLiteral("zh_CN"));
}

TEST_F(Language, SystemLocaleDecidesWhenNothingIsStored) {
    const struct {
        QLocale system;
        LangType expected;
    } cases[] = {
        {QLocale(QLocale::Chinese, QLocale::Taiwan), LangType::zhCN},
        {QLocale(QLocale::Chinese, QLocale::China), LangType::zhCN},
        {QLocale(QLocale::German, QLocale::Germany), LangType::en},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), LangType::en},
        {QLocale::c(), LangType::en},
    };
    for (const auto& c : cases) {
        LocaleUtils::instance().setSystemLocaleForTesting(c.system);
        // Loading must not store what it picks. If it did, the Chinese result of the first rounds
        // would be read back as a stored choice and the German case could not give en.
        LocaleUtils::instance().loadLang();
        EXPECT_EQ(LocaleUtils::instance().langType(), c.expected) << c.system.name().toStdString();
    }
}

TEST_F(Language, StoredChoiceWinsOverTheSystemLocale) {
    // The system locale is Chinese and the saved choice English, so the result shows which of the
    // two was used.
    LocaleUtils::instance().setSystemLocaleForTesting(QLocale(QLocale::Chinese, QLocale::China));
    LocaleUtils::instance().saveLang(LangType::en);
    EXPECT_EQ(PreferencesAccess::read(LocaleUtils::kLocaleKey), QStringLiteral("en"));

    // Next start.
    LocaleUtils::instance().resetForTesting();
    LocaleUtils::instance().setSystemLocaleForTesting(QLocale(QLocale::Chinese, QLocale::China));
    LocaleUtils::instance().loadLang();
    EXPECT_EQ(LocaleUtils::instance().langType(), LangType::en);
    EXPECT_EQ(LocaleUtils::instance().locale().name(), QStringLiteral("en"));
}

TEST_F(Language, SavingGoesThroughThePreferenceHooks) {
    QHash<QString, QString> store;
    PreferencesAccess::set(
        [&](const QString& k) -> std::optional<QString> {
            // A missing key is reported as std::nullopt, which keeps it distinct from a stored
            // empty string.
            if (!store.contains(k)) return std::nullopt;
            return store.value(k);
        },
        [&](const QString& k, const QString& v) { store.insert(k, v); });
    // The language is already zhCN after the reset, yet saving it still writes the value.
    LocaleUtils::instance().saveLang(LangType::zhCN);
    EXPECT_EQ(store.value(QStringLiteral("locale_key")), QStringLiteral("zh_CN"));
    int changes = 0;
    auto c = QObject::connect(&LocaleUtils::instance(), &LocaleUtils::languageChanged, [&] { ++changes; });
    LocaleUtils::instance().saveLang(LangType::en);
    // Saving the same language again emits no signal, so two saves count as one change.
    LocaleUtils::instance().saveLang(LangType::en);
    // The connection has no receiver object to end it, and its lambda refers to a local counter,
    // so it is cut by hand.
    QObject::disconnect(c);
    EXPECT_EQ(changes, 1);
}

// Only the language counts, in either letter case: "zh_TW" and "EN" pass, and the country is not
// compared.
TEST(LocalizationDelegate, SupportsChineseAndEnglishOnly) {
    EXPECT_TRUE(AppLocalizationDelegate::isSupported(LocaleId::parse(QStringLiteral("zh_TW"))));
    EXPECT_TRUE(AppLocalizationDelegate::isSupported(LocaleId::parse(QStringLiteral("EN"))));
    EXPECT_FALSE(AppLocalizationDelegate::isSupported(LocaleId::parse(QStringLiteral("de_DE"))));
    EXPECT_FALSE(AppLocalizationDelegate::shouldReload());
}

}  // namespace
