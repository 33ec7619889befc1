#include "app_assets/theme_utils.h"

#include "app_assets/preferences_access.h"
#include "engine/engine.h"

#include <QFontDatabase>
#include <QWidget>

#include <map>
#include <utility>

QString AppThemeModes::value(AppThemeMode mode) {
    switch (mode) {
    case AppThemeMode::light:
        return QStringLiteral("Light");
    case AppThemeMode::dark:
        return QStringLiteral("Dark");
    case AppThemeMode::system:
        return QStringLiteral("System");
    }
    return QStringLiteral("System");
}

AppThemeMode AppThemeModes::fromValue(const QString& text) {
    for (AppThemeMode m : {AppThemeMode::light, AppThemeMode::dark, AppThemeMode::system})
        if (value(m) == text) return m;
    return AppThemeMode::system;
}

ThemeUtils& ThemeUtils::instance() {
    static ThemeUtils utils;
    return utils;
}

void ThemeUtils::loadTheme() {
    m_mode = AppThemeModes::fromValue(PreferencesAccess::read(kThemeKey).value_or(QStringLiteral("Light")));
}

namespace {
// Installed families that carry Chinese glyphs, best first. The desktop build ships none
// of its own; Debian's WenQuanYi is what the Linux build relies on.
const QStringList& cjkFallbacks() {
    static const QStringList families{QStringLiteral("PingFang SC"),         QStringLiteral("Microsoft YaHei"),
                                      QStringLiteral("Noto Sans CJK SC"),    QStringLiteral("Source Han Sans SC"),
                                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")};
    return families;
}

const QStringList& latinFallbacks() {
    static const QStringList families{QStringLiteral("Albert Sans"), QStringLiteral("Segoe UI"),
                                      QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
    return families;
}

// The asked-for family first, then the installed fallbacks (Latin and CJK both, so mixed
// texts such as "Velunar VPN" in Chinese render with real glyphs).
QStringList resolveFamilies(const QString& primary, bool chineseFirst) {
    QStringList out{primary};
    tressel::awaitFontSetup();
    const QStringList installed = QFontDatabase::families();
    auto addInstalled = [&](const QStringList& list) {
        for (const QString& f : list)
            if (!out.contains(f) && installed.contains(f)) out << f;
    };
    if (chineseFirst) {
        addInstalled(cjkFallbacks());
        addInstalled(latinFallbacks());
    } else {
        addInstalled(latinFallbacks());
        addInstalled(cjkFallbacks());
    }
    // Whatever else the system has with Chinese glyphs, as a last resort.
    if (!std::any_of(out.cbegin() + 1, out.cend(), [](const QString& f) {
            return QFontDatabase::writingSystems(f).contains(QFontDatabase::SimplifiedChinese);
        })) {
        for (const QString& f : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
            if (!out.contains(f)) {
                out << f;
                break;
            }
        }
    }
    return out;
}

// Resolved once per language on first use: the installed families do not change while the
// program runs, and every theme and page asks again.
const QStringList& familiesFor(const QString& primary, bool chineseFirst) {
    static std::map<std::pair<QString, bool>, QStringList> resolved;
    auto it = resolved.find({primary, chineseFirst});
    if (it == resolved.end())
        it = resolved.emplace(std::pair{primary, chineseFirst}, resolveFamilies(primary, chineseFirst)).first;
    return it->second;
}
// What a font is given: the families that exist here. A family the system lacks makes the
// font system search its substitutes on every size and weight, and the first fallback it
// settles on need not be the one listed next (a CJK face for Latin text, resident for the
// rest of the run).
QStringList installedFamilies(const QStringList& families) {
    static std::map<QStringList, QStringList> cache;
    auto it = cache.find(families);
    if (it == cache.end()) {
        tressel::awaitFontSetup();
        const QStringList installed = QFontDatabase::families();
        QStringList out;
        for (const QString& f : families)
            if (installed.contains(f)) out << f;
        if (out.isEmpty()) out = families;
        it = cache.emplace(families, out).first;
    }
    return it->second;
}
}  // namespace

QFont AppThemeData::font(int pixelSize, int weight) const {
    QFont f;
    f.setFamilies(installedFamilies(fontFamilies));
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QFont AppThemeData::appBarTitleFont() const {
    return font(appBarTitlePixelSize, appBarTitleWeight);
}

QPalette AppThemeData::palette(const QPalette& base) const {
    QPalette p = base;
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::Base, scaffoldBackground);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Button, scaffoldBackground);
    p.setColor(QPalette::WindowText, QColor(0x1F, 0x1F, 0x1F));
    p.setColor(QPalette::Text, QColor(0x1F, 0x1F, 0x1F));
    p.setColor(QPalette::ButtonText, primary);
    p.setColor(QPalette::Link, primary);
    return p;
}

AppThemeData AppThemeData::light(LangType lang) {
    AppThemeData d;
    d.scaffoldBackground = Qt::white;
    d.primary = QColor::fromRgba(0xFF1C3957);
    d.appBarBackground = Qt::white;
    d.appBarTitleColor = d.primary;
    const bool english = lang == LangType::en;
    d.fontFamilies = familiesFor(english ? QStringLiteral("AlbertSans") : QStringLiteral("PingFang SC"), !english);
    return d;
}

AppThemeState::AppThemeState(QObject* parent) : QObject(parent), m_mode(ThemeUtils::instance().mode()) {}

void AppThemeState::platformBrightnessChanged() {
    if (m_mode != AppThemeMode::system) return;
    m_counter = m_counter >= 101 ? 0 : m_counter + 1;
    Q_EMIT themeChanged(m_counter);
}

void AppThemeState::applyTo(QWidget* root, LangType lang) const {
    if (!root) return;
    const AppThemeData data = themeData(lang);
    root->setPalette(data.palette(root->palette()));
    root->setFont(data.font());
    root->setAutoFillBackground(true);
}
