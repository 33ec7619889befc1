#pragma once
// The app's package information, loaded once at start-up and sent as "appVersion".

#include <QCoroTask>
#include <QString>

class PackageUtils final {
public:
    static QCoro::Task<void> initPackageInfo();
    static QString version();
    static QString appName();

    PackageUtils() = delete;
};
