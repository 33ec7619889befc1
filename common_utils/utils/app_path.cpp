/*
 * Finds the platform's documents and temporary folders through QStandardPaths and keeps the
 * documents folder in one static value, which docDir() returns as initPath() left it.
 */
#include "common_utils/utils/app_path.h"

#include <QStandardPaths>

namespace {
std::optional<QString> location(QStandardPaths::StandardLocation where) {
    const QString path = QStandardPaths::writableLocation(where);
    // Qt reports an unknown location as an empty string, which becomes nullopt here.
    if (path.isEmpty()) return std::nullopt;
    return path;
}
}  // namespace

std::optional<QString> FileUtils::getAppDocDir() {
    return location(QStandardPaths::DocumentsLocation);
}

std::optional<QString> FileUtils::getTempDir() {
    return location(QStandardPaths::TempLocation);
}

QCoro::Task<void> AppPath::initPath() {
    (void)FileUtils::getTempDir();
    s_docDir = FileUtils::getAppDocDir();
    co_return;
}

std::optional<QString> AppPath::docDir() {
    return s_docDir;
}

void AppPath::setDocDirForTesting(std::optional<QString> dir) {
    s_docDir = std::move(dir);
}
