#pragma once
// The visual theme: its mode (read once at start-up), the light palette every mode uses,
// fonts by language, and the holder that rebuilds the themed tree.

#include "app_assets/lang_type.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

enum class AppThemeMode { light, dark, system };

struct AppThemeModes final {
    // "Light", "Dark", "System"
    static QString value(AppThemeMode mode);
    // The mode whose text equals `text`; system when none does.
    static AppThemeMode fromValue(const QString& text);
    AppThemeModes() = delete;
};

class ThemeUtils final {
public:
    static ThemeUtils& instance();
    static inline const QString kThemeKey = QStringLiteral("theme_key");

    AppThemeMode mode() const { return m_mode; }
    // mode := the stored "theme_key" (default "Light"); nothing writes that key.
    void loadTheme();
    void resetForTesting() { m_mode = AppThemeMode::light; }

private:
    ThemeUtils() = default;
    AppThemeMode m_mode = AppThemeMode::light;
};

// Images of a palette, by asset key.
struct LightImage {
    static inline const QString selectCheck = QStringLiteral("assets/images/light/select_check.svg");
    static inline const QString unselectCheck = QStringLiteral("assets/images/light/unselect_check.svg");
};

// Colours and fonts of the one palette.
struct AppThemeData {
    QColor scaffoldBackground;
    QColor primary;
    QColor appBarBackground;
    QColor appBarTitleColor;
    int appBarTitlePixelSize = 24;
    int appBarTitleWeight = 600;
    // The family asked for, then installed families that carry the glyphs the language
    // needs, so no text ever shows as empty boxes.
    QStringList fontFamilies;

    QString fontFamily() const { return fontFamilies.value(0); }
    QFont font(int pixelSize = 14, int weight = 400) const;
    QFont appBarTitleFont() const;
    QPalette palette(const QPalette& base = QPalette()) const;

    // "AlbertSans" for English, "PingFang SC" otherwise.
    static AppThemeData light(LangType lang);
};

// The theme holder of the root view: mode, light palette in every slot, and a change
// counter that moves when the platform's brightness changes under the system mode.
class AppThemeState final : public QObject {
    Q_OBJECT
public:
    explicit AppThemeState(QObject* parent = nullptr);

    AppThemeMode mode() const { return m_mode; }
    void setMode(AppThemeMode mode) { m_mode = mode; }
    int changeCounter() const { return m_counter; }
    // The palette for the current mode (always the light one).
    AppThemeData themeData(LangType lang) const { return AppThemeData::light(lang); }

    // Applies the theme of `lang` to a root widget: palette, font, white background.
    void applyTo(QWidget* root, LangType lang) const;

public Q_SLOTS:
    void platformBrightnessChanged();

Q_SIGNALS:
    void themeChanged(int counter);

private:
    AppThemeMode m_mode = AppThemeMode::light;
    int m_counter = 0;
};
