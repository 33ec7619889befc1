/*
 * Converts between the language enum, codes such as "zh_CN", LocaleId and QLocale.
 * LangTypes::language() holds the code of each enum member, and both locale() and fromLangCode()
 * derive their results from it, so a new language needs its code there and a place in the array
 * that fromLangCode() searches.
 */
#include "app_assets/lang_type.h"

#include <QStringList>

QString LocaleId::name() const {
    return countryCode.isEmpty() ? languageCode : languageCode + QLatin1Char('_') + countryCode;
}

QLocale LocaleId::toQLocale() const {
    const QLocale::Language language = QLocale::codeToLanguage(languageCode);
    if (countryCode.isEmpty()) return QLocale(language);
    return QLocale(language, QLocale::codeToTerritory(countryCode));
}

LocaleId LocaleId::parse(const QString& code) {
    QString normalized = code.trimmed();
    normalized.replace(QLatin1Char('-'), QLatin1Char('_'));
    // "ZH-cn" becomes "zh" and "CN". An empty code splits into one empty part, which leaves both
    // fields empty.
    const QStringList parts = normalized.split(QLatin1Char('_'));
    LocaleId id;
    id.languageCode = parts.value(0).toLower();
    if (parts.size() >= 2) id.countryCode = parts.value(1).toUpper();
    return id;
}

LocaleId LocaleId::fromQLocale(const QLocale& locale) {
    LocaleId id;
    id.languageCode = QLocale::languageToCode(locale.language());
    if (locale.territory() != QLocale::AnyTerritory) id.countryCode = QLocale::territoryToCode(locale.territory());
    return id;
}

QString LangTypes::language(LangType type) {
    switch (type) {
    case LangType::en:
        return QStringLiteral("en");
    case LangType::zhCN:
        return QStringLiteral("zh_CN");
    }
    return QStringLiteral("en");
}

LocaleId LangTypes::locale(LangType type) {
    const QStringList parts = language(type).split(QLatin1Char('_'));
    return LocaleId{parts.value(0), parts.size() >= 2 ? parts.value(1) : QString()};
}

LangType LangTypes::fromLangCode(const QString& code) {
    const QString lang = code.section(QLatin1Char('_'), 0, 0);
    for (LangType t : all)
        if (language(t).contains(lang)) return t;
    return LangType::en;
}
