/*
 * Keeps the client's current language and the matching locale in step. Loading at start-up and a
 * later switch both go through setLang, which updates both fields before it emits; only saveLang
 * also writes the preference, so a language taken from the system locale is not stored by loading
 * it.
 */
#include "app_assets/locale_utils.h"

#include "app_assets/preferences_access.h"

LocaleUtils& LocaleUtils::instance() {
    static LocaleUtils* utils = new LocaleUtils;  // lives for the process
    return *utils;
}

void LocaleUtils::loadLang() {
    QString code;
    // An empty stored text counts as no choice, and the system locale decides.
    if (auto stored = PreferencesAccess::read(kLocaleKey); stored && !stored->isEmpty()) {
        code = *stored;
    } else {
        QLocale system = m_systemOverride.value_or(QLocale::system());
        // The POSIX "C" locale (no LANG set) is English; its code "C" would otherwise
        // match the "CN" of zh_CN.
        if (system.language() == QLocale::C) system = QLocale(QLocale::English, QLocale::UnitedStates);
        code = QLocale::languageToCode(system.language()) + QLatin1Char('_')
               + QLocale::territoryToCode(system.territory());
    }
    setLang(LangTypes::fromLangCode(code));
}

void LocaleUtils::saveLang(LangType lang) {
    setLang(lang);
    PreferencesAccess::write(kLocaleKey, LangTypes::language(lang));
}

void LocaleUtils::setLang(LangType lang) {
    // Compared before m_lang is overwritten: loading zhCN over the initial zhCN emits nothing.
    const bool changed = lang != m_lang;
    m_lang = lang;
    m_locale = LangTypes::locale(lang);
    if (changed) Q_EMIT languageChanged(lang);
}

void LocaleUtils::resetForTesting() {
    m_lang = LangType::zhCN;
    m_locale = LangTypes::locale(LangType::zhCN);
    m_systemOverride.reset();
}
