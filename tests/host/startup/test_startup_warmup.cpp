#include "host/startup/startup_warmup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace velunar;

namespace {

// Built next to the test programs.
QString probePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libhost_preload_probe.so"));
}

bool mapped(const QString& path) {
    void* h = ::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

using InitialisedFn = int (*)();

}  // namespace

TEST(LibraryPreload, TheLibraryQLibraryLoadsAfterwardsIsThePreloadedOneAndOutlivesThePreload) {
    ASSERT_TRUE(QFile::exists(probePath())) << qPrintable(probePath());
    ASSERT_FALSE(mapped(probePath()));
    QLibrary library(probePath());
    {
        LibraryPreload preload;
        preload.start(probePath());
        preload.start(probePath());  // a second start does nothing
        EXPECT_TRUE(preload.wait());
        EXPECT_TRUE(mapped(probePath()));
        ASSERT_TRUE(library.load()) << qPrintable(library.errorString());
    }
    auto initialised = reinterpret_cast<InitialisedFn>(library.resolve("preload_probe_initialised"));
    ASSERT_NE(initialised, nullptr);
    EXPECT_EQ(initialised(), 1) << "one object, initialised once";
    EXPECT_TRUE(mapped(probePath())) << "QLibrary's own reference keeps it";
    library.unload();
    EXPECT_FALSE(mapped(probePath()));
}

TEST(LibraryPreload, WithoutALaterLoadTheLibraryGoesWithThePreload) {
    {
        LibraryPreload preload;
        preload.start(probePath());
        ASSERT_TRUE(preload.wait());
        EXPECT_TRUE(mapped(probePath()));
    }
    EXPECT_FALSE(mapped(probePath()));
}

TEST(LibraryPreload, AMissingLibraryIsLeftToTheLaterLoadToReport) {
    const QString missing = QDir::temp().filePath(QStringLiteral("velunar-no-such-library.so"));
    LibraryPreload preload;
    preload.start(missing);
    EXPECT_FALSE(preload.wait());
    QLibrary library(missing);
    EXPECT_FALSE(library.load());
    EXPECT_FALSE(library.errorString().isEmpty());
}

TEST(LibraryPreload, NeverStartedWaitsForNothing) {
    LibraryPreload preload;
    EXPECT_FALSE(preload.started());
    EXPECT_FALSE(preload.wait());
}

TEST(FontWarmup, StartsOnlyWhereFontconfigIsAlreadyMappedAndJoinsWhenItGoes) {
    // Whether this program maps fontconfig before any dlopen depends on how it was linked
    // (the optimised build drops the unused QtGui); either way the warm-up follows it.
    const bool mappedAtStart = mapped(QStringLiteral("libfontconfig.so.1"));
    {
        FontWarmup warmup;
        EXPECT_EQ(warmup.started(), mappedAtStart) << "it must not bring a font system of its own";
    }
    void* fontconfig = ::dlopen("libfontconfig.so.1", RTLD_LAZY);
    ASSERT_NE(fontconfig, nullptr);
    {
        FontWarmup warmup;
        EXPECT_TRUE(warmup.started());
        warmup.wait();
        EXPECT_FALSE(warmup.started());
    }
    {
        FontWarmup unwaited;  // going without a wait joins the worker
        EXPECT_TRUE(unwaited.started());
    }
    ::dlclose(fontconfig);
}
