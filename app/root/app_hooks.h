#pragma once
// Services of later parts of the app that start-up and the shell call into. Each part
// installs its function in app/main/service_hooks.cpp; until then the default does
// nothing (and the call sites are already in place).

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>

struct AppHooks final {
    // Start-up step 6: opens the node database.
    static inline std::function<QCoro::Task<void>()> appStorageInit;
    // Start-up step 8: the request pipeline's interceptors, in their order.
    static inline std::function<void()> addInterceptors;
    // Start-up step 9: the backend domain check, started and not awaited.
    static inline std::function<void()> checkDomain;
    // Usage events ("first_open", "register", "start_free_trial", ...).
    static inline std::function<void(const QString& name, const QVariantMap& params)> logEvent;

    static void log(const QString& name, const QVariantMap& params = {}) {
        if (logEvent) logEvent(name, params);
    }

    AppHooks() = delete;
};
