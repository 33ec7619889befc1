#pragma once
// The four initialisers of start-up that run side by side: folders, device information,
// package information and preferences.

#include <QCoroTask>

class UtilsInit final {
public:
    // Completes when all four have.
    static QCoro::Task<void> allReady();
    UtilsInit() = delete;
};
