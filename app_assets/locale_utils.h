#pragma once
// The current language of the client: chosen at start-up from the stored choice or the
// system locale, switched and stored by the language sheet.

#include "app_assets/lang_type.h"

#include <QObject>

#include <optional>

class LocaleUtils final : public QObject {
    Q_OBJECT
public:
    static LocaleUtils& instance();

    static inline const QString kLocaleKey = QStringLiteral("locale_key");

    LangType langType() const { return m_lang; }
    LocaleId locale() const { return m_locale; }
    // "en" / "zh_CN", as sent in the "language" request header.
    QString languageCode() const { return LangTypes::language(m_lang); }
    bool isChinese() const { return m_lang == LangType::zhCN; }

    // Start-up: the stored "locale_key", else the system locale as language_REGION.
    void loadLang();
    // Sets the language and stores its code under "locale_key".
    void saveLang(LangType lang);

    // Tests pin the system locale; nullopt goes back to the platform's.
    void setSystemLocaleForTesting(std::optional<QLocale> locale) { m_systemOverride = std::move(locale); }
    // Back to the initial state (zhCN, nothing loaded).
    void resetForTesting();

Q_SIGNALS:
    void languageChanged(LangType lang);

private:
    LocaleUtils() = default;
    void setLang(LangType lang);

    LangType m_lang = LangType::zhCN;
    LocaleId m_locale = LangTypes::locale(LangType::zhCN);
    std::optional<QLocale> m_systemOverride;
};
