#pragma once
// Applying a language to the running interface. Every view that shows texts re-reads
// them on QEvent::LanguageChange (AppLocale::bind does that for you); a switch sends
// that event to every widget, so the whole tree changes language at once.

#include "app_assets/lang_type.h"
#include "app_assets/s.h"

#include <QList>
#include <QObject>

#include <functional>

class QWidget;

class AppLocale final {
public:
    // Chinese (China), then English.
    static QList<LocaleId> supportedLocales();
    // Loads the texts of the locale (S::load) and makes it Qt's default locale.
    static S setupLocale(const LocaleId& locale);
    // Runs `apply` now and again on every language change of `widget`, for as long as
    // the widget lives.
    static void bind(QWidget* widget, std::function<void()> apply);

    AppLocale() = delete;
};

// The localization delegate of the app.
class AppLocalizationDelegate final {
public:
    static bool isSupported(const LocaleId& locale);
    static S load(const LocaleId& locale) { return AppLocale::setupLocale(locale); }
    static constexpr bool shouldReload() { return false; }
};

// The app's locale holder: setting a locale rebuilds the whole view tree in it.
class AppLocaleHolder final : public QObject {
    Q_OBJECT
public:
    static AppLocaleHolder& instance();
    LocaleId locale() const { return m_locale; }
    void setupLocal(QWidget* context, const LocaleId& locale);

Q_SIGNALS:
    void localeChanged(const LocaleId& locale);

private:
    AppLocaleHolder() = default;
    LocaleId m_locale = LangTypes::locale(LangType::zhCN);
};

// What a view does to switch language: store it, load its texts, rebuild every view.
struct ContextAssetExtension final {
    static void saveLang(QWidget* context, LangType lang);
    ContextAssetExtension() = delete;
};
