// GoogleTest main with a Qt application object and test-mode standard folders: a QApplication
// when built for screen tests (VELUNAR_TEST_GUI), a QCoreApplication otherwise.

#include "tests/support/test_main.h"

#include <QByteArray>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <vector>

#ifdef VELUNAR_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace testsupport {

namespace {
struct Mode {
    const char* flag;
    int (*run)(int argc, char** argv);
};
std::vector<Mode>& modes() {
    static std::vector<Mode> m;
    return m;
}
}  // namespace

ChildMode::ChildMode(const char* flag, int (*run)(int argc, char** argv)) {
    modes().push_back({flag, run});
}

}  // namespace testsupport

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    TestApp app(argc, argv);
    if (argc >= 2) {
        for (const auto& m : testsupport::modes()) {
            if (QByteArray(argv[1]) == m.flag) return m.run(argc, argv);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
