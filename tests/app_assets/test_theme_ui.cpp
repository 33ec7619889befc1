// Theme mode, palette and fonts (needs a GUI for the font database).
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "app_assets/locale_utils.h"
#include "app_assets/preferences_access.h"
#include "app_assets/theme_utils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QGlyphRun>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

// Only the exact words "Light", "Dark" and "System" are recognised, and case matters: "light" ends
// up as system, like the unknown "Sepia". A missing entry is a different case from an unknown one
// and gives light.
TEST(ThemeMode, StoredTextPicksTheMode) {
    const struct {
        std::optional<QString> stored;
        AppThemeMode expected;
    } cases[] = {
        {std::nullopt, AppThemeMode::light},
        {QStringLiteral("Light"), AppThemeMode::light},
        {QStringLiteral("Dark"), AppThemeMode::dark},
        {QStringLiteral("System"), AppThemeMode::system},
        {QStringLiteral("light"), AppThemeMode::system},
        {QStringLiteral("Sepia"), AppThemeMode::system},
    };
    for (const auto& c : cases) {
        // Each row starts from cleared preferences, otherwise the row with nothing stored would
        // read what an earlier one left behind.
        PreferencesAccess::reset();
        if (c.stored) PreferencesAccess::write(ThemeUtils::kThemeKey, *c.stored);
        ThemeUtils::instance().loadTheme();
        EXPECT_EQ(ThemeUtils::instance().mode(), c.expected)
            << c.stored.value_or(QStringLiteral("<none>")).toStdString();
    }
    // The preferences and the ThemeUtils instance are shared by the whole process, so both are put
    // back for the tests that run after this one.
    PreferencesAccess::reset();
    ThemeUtils::instance().resetForTesting();
}

// The counter runs from 0 to 101 and then starts over: 101 changes bring it to 101, and the 102nd
// brings it to 0. Under a fixed mode it does not move.
TEST(ThemeMode, BrightnessChangesCountOnlyUnderSystemAndWrapAfter101) {
    AppThemeState state;
    state.setMode(AppThemeMode::light);
    state.platformBrightnessChanged();
    EXPECT_EQ(state.changeCounter(), 0);

    state.setMode(AppThemeMode::system);
    // Attached after setMode(), so the spy counts brightness changes alone. Its 102 signals
    // include the one for the step from 101 back to 0, which means listeners hear of the wrap too.
    QSignalSpy spy(&state, &AppThemeState::themeChanged);
    for (int i = 0; i < 101; ++i) state.platformBrightnessChanged();
    EXPECT_EQ(state.changeCounter(), 101);
    state.platformBrightnessChanged();
    EXPECT_EQ(state.changeCounter(), 0);
    EXPECT_EQ(spy.count(), 102);
    // Every slot renders the light palette.
    EXPECT_EQ(state.themeData(LangType::en).scaffoldBackground, QColor(Qt::white));
}

TEST(ThemeData, ColoursAndTitleFont) {
    const AppThemeData d = AppThemeData::light(LangType::en);
    // rgba() packs the colour as alpha, red, green, blue, so the leading FF also checks that the
    // colour is opaque.
    EXPECT_EQ(d.primary.rgba(), 0xFF1C3957u);
    EXPECT_EQ(d.scaffoldBackground, QColor(Qt::white));
    EXPECT_EQ(d.appBarBackground, QColor(Qt::white));
    EXPECT_EQ(d.appBarTitleColor, d.primary);
    // pixelSize() is -1 for a font sized in points, so this holds only while the title font is
    // sized in pixels.
    EXPECT_EQ(d.appBarTitleFont().pixelSize(), 24);
    EXPECT_EQ(d.appBarTitleFont().weight(), QFont::Weight(600));
    EXPECT_EQ(d.fontFamily(), QStringLiteral("AlbertSans"));
    EXPECT_EQ(AppThemeData::light(LangType::zhCN).fontFamily(), QStringLiteral("PingFang SC"));
}

// Draws `text` in the font and tells whether any glyph came out as the "missing" box:
// a font that lacks a character gives it glyph index 0.
bool rendersWithRealGlyphs(const QFont& font, const QString& text) {
    // The layout, unlike a look into one font file, also brings in the fallback fonts Qt would use
    // on screen. The single line gets no width, so it takes the whole text.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    // Without this, a text that produced no glyphs at all, such as an empty one, would pass the
    // loop below unchecked.
    if (runs.isEmpty()) return false;
    // Text that needs several fonts comes back as several runs, and each index belongs to its own
    // run's font, so all runs are checked.
    for (const QGlyphRun& run : runs)
        for (quint32 index : run.glyphIndexes())
            if (index == 0) return false;
    return true;
}

TEST(ThemeData, ChineseAndLatinTextsHaveGlyphsInBothLanguages) {
    const QString chinese = QStringLiteral("首页订阅推荐消息通知账户设置更多");
    const QString latin = QStringLiteral("Account Settings");
    for (LangType lang : LangTypes::all) {
        const QFont f = AppThemeData::light(lang).font();
        EXPECT_TRUE(rendersWithRealGlyphs(f, chinese)) << int(lang);
        EXPECT_TRUE(rendersWithRealGlyphs(f, latin)) << int(lang);
    }
}

// The texts are compared straight after saveLang(), with no event loop in between, so bound views
// must be updated before it returns. The second switch shows that a view follows later changes as
// well.
TEST(LanguageSwitch, EveryBoundViewReadsItsTextsAgain) {
    PreferencesAccess::reset();
    QWidget window;
    auto* label = new QLabel(&window);
    // A grandchild of the window, so the update has to reach below its direct children.
    auto* nested = new QLabel(new QWidget(&window));
    AppLocale::bind(label, [label] { label->setText(S::current().home()); });
    AppLocale::bind(nested, [nested] { nested->setText(S::current().more()); });
    ContextAssetExtension::saveLang(&window, LangType::en);
    EXPECT_EQ(label->text(), QStringLiteral("Home"));
    EXPECT_EQ(nested->text(), QStringLiteral("More"));
    ContextAssetExtension::saveLang(&window, LangType::zhCN);
    EXPECT_EQ(label->text(), QStringLiteral("首页"));
    EXPECT_EQ(nested->text(), QStringLiteral("更多"));
    EXPECT_EQ(PreferencesAccess::read(LocaleUtils::kLocaleKey), QStringLiteral("zh_CN"));
    PreferencesAccess::reset();
}

TEST(Assets, KeysResolveInsideTheAssetFolderOnly) {
    const QString root = qEnvironmentVariable("VELUNAR_BUILD_DIR") + QStringLiteral("/out/data/tressel_assets");
    AppAssets::setRoot(root);
    EXPECT_FALSE(AppAssets::path(AppAssets::svg(QStringLiteral("icon_tab_home"))).isEmpty());
    EXPECT_TRUE(AppAssets::path(QStringLiteral("assets/svgs/nope.svg")).isEmpty());
    EXPECT_TRUE(AppAssets::path(QStringLiteral("../../CMakeCache.txt")).isEmpty());
    EXPECT_TRUE(AppAssets::path(QStringLiteral("/etc/hostname")).isEmpty());
    const QPixmap empty = AppAssets::pixmap(QString(), QSize(40, 40));
    // An empty key gives the 16 by 16 placeholder, whatever size was asked for.
    EXPECT_EQ(empty.size(), QSize(16, 16));
    const QPixmap icon = AppAssets::pixmap(AppAssets::svg(QStringLiteral("icon_tab_home")), QSize(24, 24), 2.0);
    // A pixmap's size is in device pixels: 24 at ratio 2.0 makes 48.
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_EQ(AppAssets::flag(QStringLiteral("jp")), QStringLiteral("assets/images/flags/flag_jp.png"));
}

// Raster files are decoded at the size they are shown at, keeping their shape, whether their
// suffix names their format or not.
TEST(Assets, RasterFilesAreDecodedToFitTheirPlace) {
    QTemporaryDir dir;
    QImage source(300, 60, QImage::Format_ARGB32);
    source.fill(QColor(0x1C, 0x39, 0x57));
    const QString png = dir.filePath(QStringLiteral("logo.png"));
    // The format is passed to save() explicitly, so the suffix does not affect the bytes written,
    // and reading has to go by the content.
    const QString lying = dir.filePath(QStringLiteral("logo.jpg"));  // PNG bytes
    const QString bare = dir.filePath(QStringLiteral("logo"));
    ASSERT_TRUE(source.save(png, "PNG"));
    ASSERT_TRUE(source.save(lying, "PNG"));
    ASSERT_TRUE(source.save(bare, "PNG"));
    struct Case {
        QString file;
        QSize fit;
        QSize want;
    };
    // The source is 300 by 60, and the smaller of the two scales wins: into 150 by 150 they are
    // 0.5 and 2.5, giving 150 by 30. An invalid QSize() means no scaling.
    const Case cases[] = {
        {png, QSize(150, 30), QSize(150, 30)}, {png, QSize(150, 150), QSize(150, 30)},
        {png, QSize(), QSize(300, 60)},        {lying, QSize(100, 100), QSize(100, 20)},
        {bare, QSize(60, 60), QSize(60, 12)},
    };
    for (const Case& c : cases) {
        const QImage image = AppAssets::readImage(c.file, c.fit);
        EXPECT_EQ(image.size(), c.want) << c.file.toStdString() << " into " << c.fit.width() << "x" << c.fit.height();
        // A failed size check does not end the test, so a null image must be kept away from
        // pixelColor().
        if (!image.isNull())
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0x1C, 0x39, 0x57));
    }
    EXPECT_TRUE(AppAssets::readImage(dir.filePath(QStringLiteral("missing.png")), QSize(10, 10)).isNull());

    // The root is shared state and now points into a folder that goes away with this test, so a
    // test that needs the real assets sets it again.
    AppAssets::setRoot(dir.path());
    const QPixmap shown = AppAssets::pixmap(QStringLiteral("logo.png"), QSize(150, 30), 2.0);
    EXPECT_EQ(shown.size(), QSize(300, 60));
    EXPECT_EQ(shown.devicePixelRatio(), 2.0);
}

// Pictures drawn ahead on the worker are the ones pixmap() would draw itself: same pixels,
// size and ratio, each taken once, and only for the key, size and ratio they were drawn for.
TEST(Assets, PrefetchedPicturesAreTheOnesDrawnOnDemand) {
    AppAssets::setRoot(qEnvironmentVariable("VELUNAR_BUILD_DIR") + QStringLiteral("/out/data/tressel_assets"));
    int lookups = 0;
    // The observer holds a reference to the local counter, so it has to be removed before this
    // test returns.
    AppAssets::setLoadObserver([&lookups](const QString&, bool) { ++lookups; });
    const QString icon = AppAssets::svg(QStringLiteral("icon_tab_home"));
    const QString logo = QStringLiteral("assets/images/main_logo.png");
    const QString missing = AppAssets::svg(QStringLiteral("nope"));
    struct Case {
        QString key;
        QSize size;
        qreal dpr;
    };
    const Case cases[] = {{icon, QSize(24, 24), 1.0}, {icon, QSize(24, 24), 2.0}, {logo, QSize(150, 30), 1.5}};
    std::vector<QImage> onDemand;
    // The reference pictures are taken before anything is prefetched, so they are certain to be
    // drawn on demand. These calls are counted too, hence the reset of lookups in the loop.
    for (const Case& c : cases) onDemand.push_back(AppAssets::pixmap(c.key, c.size, c.dpr).toImage());

    QList<AppAssets::Wanted> wanted;
    for (const Case& c : cases) wanted.append({c.key, c.size, c.dpr});
    wanted.append({icon, QSize(32, 32), 1.0});  // never asked for
    wanted.append({missing, QSize(24, 24), 1.0});
    // Asked at once the asker mostly draws them itself; given time, the worker has.
    for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(200)}) {
        SCOPED_TRACE("asked after " + std::to_string(pause.count()) + " ms");
        lookups = 0;
        AppAssets::prefetch(wanted);
        EXPECT_EQ(lookups, 0);  // the observer hears of pixmap() calls only
        std::this_thread::sleep_for(pause);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.key.toStdString() + " at " + std::to_string(c.dpr));
            for (int round = 0; round < 2; ++round) {  // the second one is drawn on demand
                const QPixmap p = AppAssets::pixmap(c.key, c.size, c.dpr);
                // Comparing images leaves the pixel ratio out, so it is checked separately.
                EXPECT_EQ(p.devicePixelRatio(), c.dpr);
                EXPECT_EQ(p.toImage(), onDemand[i]);
            }
        }
        // Prefetching a key with no file must not change the answer: still the placeholder.
        EXPECT_EQ(AppAssets::pixmap(missing, QSize(24, 24)).size(), QSize(16, 16));
        // Three cases asked for twice, plus the missing key, make 7; a prefetched picture counts
        // as a lookup like any other.
        EXPECT_EQ(lookups, 7);
        // Clears what nobody collected, such as the 32 by 32 icon, so the next pass starts with
        // nothing prepared.
        AppAssets::dropPrefetched();
    }
    // After the drop, the same icon can still be had at that size.
    EXPECT_EQ(AppAssets::pixmap(icon, QSize(32, 32)).size(), QSize(32, 32));
    AppAssets::setLoadObserver({});
}

}  // namespace
