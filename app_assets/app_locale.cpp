/*
 * Switches the language of the running interface. saveLang() stores the choice, loads its texts
 * and then has the holder send LanguageChange to every window, where the watchers installed by
 * bind() set the texts again. The texts must be loaded before the event goes out, or the watchers
 * would read the old ones.
 */
#include "app_assets/app_locale.h"

#include "app_assets/locale_utils.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {
// Calls its function on every LanguageChange that reaches the watched widget.
class LanguageWatcher final : public QObject {
public:
    // Being a child of the widget, the watcher is deleted with it, so nobody else has to own or
    // remove it.
    LanguageWatcher(QWidget* widget, std::function<void()> apply) : QObject(widget), m_apply(std::move(apply)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LanguageChange && watched == parent() && m_apply) m_apply();
        // The event must go on to the widget, which hands it to its children; returning true would
        // leave everything below it in the old language.
        return false;
    }

private:
    std::function<void()> m_apply;
};
}  // namespace

QList<LocaleId> AppLocale::supportedLocales() {
    return {LocaleId{QStringLiteral("zh"), QStringLiteral("CN")}, LocaleId{QStringLiteral("en"), QString()}};
}

S AppLocale::setupLocale(const LocaleId& locale) {
    QLocale::setDefault(locale.toQLocale());
    return S::load(locale);
}

void AppLocale::bind(QWidget* widget, std::function<void()> apply) {
    if (!widget || !apply) return;
    // Called before the move on the next line, which may leave apply empty.
    apply();
    new LanguageWatcher(widget, std::move(apply));
}

bool AppLocalizationDelegate::isSupported(const LocaleId& locale) {
    const QString language = LocaleId::parse(locale.languageCode).languageCode;
    return language == QLatin1String("zh") || language == QLatin1String("en");
}

AppLocaleHolder& AppLocaleHolder::instance() {
    static AppLocaleHolder* holder = new AppLocaleHolder;  // lives for the process
    return *holder;
}

void AppLocaleHolder::setupLocal(QWidget*, const LocaleId& locale) {
    // Stored before the signal, so a slot that calls locale() already gets the new one.
    m_locale = locale;
    Q_EMIT localeChanged(locale);
    // Every widget re-reads its texts; QApplication hands the event to each window and
    // each widget to its children.
    if (qApp) {
        QEvent change(QEvent::LanguageChange);
        const auto windows = QApplication::topLevelWidgets();
        // sendEvent delivers at once, so the event can live on the stack and the texts are renewed
        // when this loop ends.
        for (QWidget* w : windows) QCoreApplication::sendEvent(w, &change);
    }
}

void ContextAssetExtension::saveLang(QWidget* context, LangType lang) {
    LocaleUtils::instance().saveLang(lang);
    const LocaleId locale = LocaleUtils::instance().locale();
    AppLocale::setupLocale(locale);
    AppLocaleHolder::instance().setupLocal(context, locale);
}
