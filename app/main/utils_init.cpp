#include "app/main/utils_init.h"

#include "common_utils/storage/sp_utils.h"
#include "common_utils/utils/app_path.h"
#include "common_utils/utils/device_utils.h"
#include "common_utils/utils/package_utils.h"

QCoro::Task<void> UtilsInit::allReady() {
    // Tasks start at once; awaiting them in turn lets all four run interleaved.
    auto path = AppPath::initPath();
    auto device = DeviceUtils::initDeviceInfo();
    auto package = PackageUtils::initPackageInfo();
    auto preferences = SPUtils::initDefaultSP();
    co_await path;
    co_await device;
    co_await package;
    co_await preferences;
}
