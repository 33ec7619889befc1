// Window options in their order, and the URL-scheme registration written at every start.
#include "app/main/window_config.h"

#include "engine/services.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Each recorded call goes into one list as text, in the order it arrives, so a test can check
// values and order with a single comparison. The overrides with an empty body leave no trace in
// that list.
class RecordingWindowManager final : public tressel::WindowManager {
public:
    QStringList calls;
    bool minimized = false;
    QWidget* window() const override { return nullptr; }
    // A bool passed to arg() prints as 1 or 0, which is why the expected entries read "titleBar:1"
    // and "fullScreen:0".
    void setTitleBarVisible(bool v) override { calls << QStringLiteral("titleBar:%1").arg(v); }
    void setFullScreen(bool on) override { calls << QStringLiteral("fullScreen:%1").arg(on); }
    void unmaximize() override { calls << QStringLiteral("unmaximize"); }
    // The answer is whatever the test set beforehand. restore() doesn't clear the flag, it just
    // logs that it was called.
    bool isMinimized() const override { return minimized; }
    void restore() override { calls << QStringLiteral("restore"); }
    void setSize(QSize s) override { calls << QStringLiteral("size:%1x%2").arg(s.width()).arg(s.height()); }
    void setMinimumSize(QSize s) override { calls << QStringLiteral("minimum:%1x%2").arg(s.width()).arg(s.height()); }
    void center() override { calls << QStringLiteral("center"); }
    void setBackgroundTransparent() override { calls << QStringLiteral("transparent"); }
    void setSkipTaskbar(bool skip) override { calls << QStringLiteral("skipTaskbar:%1").arg(skip); }
    void show() override { calls << QStringLiteral("show"); }
    void hide() override {}
    void focus() override { calls << QStringLiteral("focus"); }
    bool isVisible() const override { return false; }
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void undock() override {}
    void close() override {}
    void destroy() override {}
};

// Runs the event loop on this thread until the condition holds or about three seconds have passed.
// The condition is asked once more at the end, so one that comes true in the last turn still
// counts.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(WindowOptions, AppliedInOrderThenShownAndFocused) {
    // Both start states go through the same sequence. A minimized window gets one extra step, the
    // restore, between leaving the maximized state and setting the size.
    for (bool minimized : {false, true}) {
        RecordingWindowManager wm;
        wm.minimized = minimized;
        QCoro::waitFor(WindowConfig::prepareWindow(&wm));
        QStringList expected{"titleBar:1", "fullScreen:0", "unmaximize"};
        if (minimized) expected << "restore";
        // The size of 800x600 is set and centred before the 600x600 minimum is applied, and show
        // and focus come last, when the window already has its final look.
        expected << "size:800x600"
                 << "center"
                 << "minimum:600x600"
                 << "transparent"
                 << "skipTaskbar:0"
                 << "show"
                 << "focus";
        // Comparing the whole list makes an extra, missing or swapped call fail, which separate
        // checks for single entries would not do.
        EXPECT_EQ(wm.calls, expected);
    }
}

TEST(WindowOptions, EnsureInitializedRegistersWhileTheWindowIsPrepared) {
    QTemporaryDir dir;
    // The fields are the program path, the directory for the desktop entry and the association
    // file. Both output paths lie in the temporary directory, so the test leaves the user's own
    // registration alone.
    UrlSchemeTarget target{QStringLiteral("/opt/velunar/velunar"), dir.filePath(QStringLiteral("apps")),
                           dir.filePath(QStringLiteral("mimeapps.list"))};
    RecordingWindowManager wm;
    QCoro::waitFor(WindowConfig::ensureInitialized(&wm, target));
    // Registration is done when the step completes; the window follows on the next turn.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("apps/velunar-url-handler.desktop"))));
    // Focus is the last step of the preparation, so its entry means the whole sequence has run.
    // The wait also keeps the local window manager alive until the preparation has finished with
    // the pointer.
    EXPECT_TRUE(waitUntil([&] { return wm.calls.contains(QStringLiteral("focus")); }));
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty temporary
// directory of its own, removed again with the fixture.
class Scheme : public ::testing::Test {
protected:
    // Only paths are put together here. The applications directory is not created, so
    // registerScheme has to make it before it can write the entry.
    UrlSchemeTarget target(const QString& exe = QStringLiteral("/opt/velunar/velunar")) const {
        return {exe, m_dir.filePath(QStringLiteral("applications")), m_dir.filePath(QStringLiteral("mimeapps.list"))};
    }
    // A file that can't be opened reads as empty, so a missing file shows up as a failed content
    // check instead of stopping the test.
    QByteArray read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString desktopFile() const { return m_dir.filePath(QStringLiteral("applications/velunar-url-handler.desktop")); }
    QTemporaryDir m_dir;
};

TEST_F(Scheme, WritesTheHandlerEntryAndTheDefaultAssociation) {
    ASSERT_TRUE(QCoro::waitFor(WindowConfig::registerScheme(target())));
    // Reading Type through an INI parser also proves that the group header is well formed. The
    // checks after it look at raw bytes, because the exact quoting and the closing semicolon
    // matter there.
    QSettings entry(desktopFile(), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    EXPECT_TRUE(read(desktopFile()).contains("MimeType=x-scheme-handler/velunar;\n"));
    EXPECT_TRUE(read(desktopFile()).contains("Exec=\"/opt/velunar/velunar\" %u\n"));
    // With no association file to begin with, the result is exactly one section with one line.
    EXPECT_EQ(read(m_dir.filePath(QStringLiteral("mimeapps.list"))),
              QByteArray("[Default Applications]\nx-scheme-handler/velunar=velunar-url-handler.desktop;\n"));
}

TEST_F(Scheme, RewrittenAtEveryStartSoAMovedProgramRepairsIt) {
    ASSERT_TRUE(QCoro::waitFor(WindowConfig::registerScheme(target(QStringLiteral("/old/velunar")))));
    // The second path has a space in it, so this also shows that the quoted path survives a
    // rewrite. The entry is replaced as a whole, and nothing of the first path remains.
    ASSERT_TRUE(QCoro::waitFor(WindowConfig::registerScheme(target(QStringLiteral("/new place/velunar")))));
    EXPECT_TRUE(read(desktopFile()).contains("Exec=\"/new place/velunar\" %u\n"));
    EXPECT_FALSE(read(desktopFile()).contains("/old/"));
}

TEST_F(Scheme, OtherAssociationsAreKept) {
    {
        // The inner scope closes the file, which flushes it to disk before registerScheme reads
        // it.
        QFile f(m_dir.filePath(QStringLiteral("mimeapps.list")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/velunar=stale.desktop;\ntext/html=firefox.desktop;\n\n"
            "[Removed Associations]\nimage/png=eog.desktop;\n");
    }
    ASSERT_TRUE(QCoro::waitFor(WindowConfig::registerScheme(target())));
    // The stale line is replaced where it stands, still ahead of text/html, and not added a second
    // time. The sections before and after come back byte for byte, blank lines included.
    EXPECT_EQ(read(m_dir.filePath(QStringLiteral("mimeapps.list"))),
              QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                         "x-scheme-handler/velunar=velunar-url-handler.desktop;\ntext/html=firefox.desktop;\n\n"
                         "[Removed Associations]\nimage/png=eog.desktop;\n"));
}

TEST(SchemeText, DefaultHandlerIsAddedToAnExistingSection) {
    // The new line goes after the last entry of the section and before the blank line, so it can't
    // end up under [Other].
    EXPECT_EQ(WindowConfig::withDefaultHandler("[Default Applications]\ntext/html=a.desktop;\n\n[Other]\nx=y\n",
                                               QStringLiteral("h.desktop")),
              QByteArray("[Default Applications]\ntext/html=a.desktop;\nx-scheme-handler/velunar=h.desktop;\n\n"
                         "[Other]\nx=y\n"));
    // This input has no final newline. The last line has to be completed first, or the new section
    // header would be glued to "x=y".
    EXPECT_EQ(WindowConfig::withDefaultHandler("[Other]\nx=y", QStringLiteral("h.desktop")),
              QByteArray("[Other]\nx=y\n\n[Default Applications]\nx-scheme-handler/velunar=h.desktop;\n"));
}

TEST(SchemeText, ExecQuotesThePathAsDesktopEntriesRequire) {
    // Quotes, dollar signs and backticks get two backslashes in the file, since the value is
    // unescaped once as a string and once more as a quoted argument: "q" becomes \\"q\\". A
    // percent sign is doubled so it isn't read as a field code like %u. A line break becomes the
    // two characters \n, which keeps the rest of the path from starting a key of its own.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/v/velunar", "\"/opt/v/velunar\" %u"},
        {"/home/a b/velunar", "\"/home/a b/velunar\" %u"},
        {"/x/100%/velunar", "\"/x/100%%/velunar\" %u"},
        {"/x/\"q\"/v", "\"/x/\\\\\"q\\\\\"/v\" %u"},
        {"/x/$HOME/`id`/v", "\"/x/\\\\$HOME/\\\\`id\\\\`/v\" %u"},
        {"/x/a\nExec=evil", "\"/x/a\\nExec=evil\" %u"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowConfig::desktopExec(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

TEST_F(Scheme, NothingIsWrittenWithoutAProgramPath) {
    // An empty path is reported as false, and no entry with an empty command is left behind.
    EXPECT_FALSE(QCoro::waitFor(WindowConfig::registerScheme(target(QString()))));
    EXPECT_FALSE(QFile::exists(desktopFile()));
}

}  // namespace
