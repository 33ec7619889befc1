#pragma once
// What the platform tells about this machine, read once and cached: the machine
// identifier, the system's product name and the computer name.

#include <QCoroTask>
#include <QString>

#include <optional>

struct DeviceInfo {
    std::optional<QString> machineId;  // as the platform reports it, braces and all
    QString productName;               // e.g. "Debian GNU/Linux 12 (bookworm)"
    QString computerName;
    QString osName;  // "linux", "windows", ...
};

// Where the Linux build reads the machine identifier and the product name. Tests point
// these at temp files; nothing here ever writes them.
struct DeviceSources {
    QString machineIdPath = QStringLiteral("/etc/machine-id");
    QString osReleasePath = QStringLiteral("/etc/os-release");
    std::optional<QString> computerName;  // the host name when unset
};

class DeviceUtils final {
public:
    using Sources = DeviceSources;

    static QCoro::Task<void> initDeviceInfo();
    // The cached information; loaded on first use if initDeviceInfo() has not run.
    static const DeviceInfo& info();

    static void setSourcesForTesting(Sources sources);  // also drops the cache
    static void resetForTesting();

    // PRETTY_NAME of an os-release text, unquoted; empty when absent.
    static QString prettyNameFromOsRelease(const QString& text);

    DeviceUtils() = delete;

private:
    static DeviceInfo load(const Sources& sources);
};
