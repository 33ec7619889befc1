/*
 * Runs the base set-up before logging, which does nothing without an installed hook.
 */
#include "app/root/root_controller.h"

#include "app/root/app_hooks.h"
#include "common_utils/storage/storage_util.h"

void RootController::onPageInit() {
    BaseController::onPageInit();
    if (StorageUtil::firstInstall()) AppHooks::log(QStringLiteral("first_open"));
}
