#pragma once
// The languages the client speaks, in their fixed order, and the locale identifiers the
// message tables are named by.

#include <QLocale>
#include <QString>

#include <array>

// A language with an optional region. QLocale always implies a territory ("en" is
// en_US to it), so the "no region" case needs its own type.
struct LocaleId {
    QString languageCode;  // "en", "zh"
    QString countryCode;   // "CN", or empty for none

    // "en", "zh_CN"
    QString name() const;
    QLocale toQLocale() const;
    // Splits "zh_CN" / "zh-CN" / "en" into language and region.
    static LocaleId parse(const QString& code);
    // The platform's locale written as language + "_" + region.
    static LocaleId fromQLocale(const QLocale& locale);

    bool operator==(const LocaleId&) const = default;
};

enum class LangType { en, zhCN };

struct LangTypes final {
    static constexpr std::array<LangType, 2> all{LangType::en, LangType::zhCN};

    // "en" / "zh_CN"
    static QString language(LangType type);
    // Derived from the code: two parts give language and region, one the language alone.
    static LocaleId locale(LangType type);
    // The first member whose code contains the part of `code` before its first "_";
    // en when none does.
    static LangType fromLangCode(const QString& code);

    LangTypes() = delete;
};
