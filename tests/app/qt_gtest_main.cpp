// GoogleTest main with a Qt application object: a QApplication for tests that need a
// screen (built with VELUNAR_TEST_GUI), a QCoreApplication otherwise.
#include <gtest/gtest.h>

#include <QStandardPaths>

#ifdef VELUNAR_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
