#include "common_utils/utils/package_utils.h"

namespace {
// Kept in step with the project version in the top CMakeLists.
constexpr auto kVersion = "2.7.3";
constexpr auto kAppName = "Velunar";
}  // namespace

QCoro::Task<void> PackageUtils::initPackageInfo() {
    co_return;
}

QString PackageUtils::version() {
    return QString::fromLatin1(kVersion);
}

QString PackageUtils::appName() {
    return QString::fromLatin1(kAppName);
}
