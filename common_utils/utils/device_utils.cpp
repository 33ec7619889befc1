/*
 * Gathers the machine identifier, product name and computer name once and hands out the same
 * cached DeviceInfo afterwards. info() fills the cache through load(), which reads the registry on
 * Windows and the files named in sources() elsewhere. Replacing the sources clears the cache, so
 * the next info() call reads again.
 */
#include "common_utils/utils/device_utils.h"

#include <QFile>
#include <QSettings>
#include <QSysInfo>

namespace {
std::optional<QString> readFirstLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    // A blank first line counts like an unreadable file: no value at all rather than an empty one.
    if (line.isEmpty()) return std::nullopt;
    return line;
}

DeviceSources& sources() {
    static DeviceSources s;
    return s;
}

std::optional<DeviceInfo>& cached() {
    static std::optional<DeviceInfo> info;
    return info;
}

QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(f.readAll());
}
}  // namespace

QString DeviceUtils::prettyNameFromOsRelease(const QString& text) {
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_NAME="))) continue;
        QString value = line.mid(12).trimmed();
        // The size check keeps a lone quote from counting as a pair. For Debian 12 in double
        // quotes, 11 characters, mid(1, 9) leaves the bare name.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace(QLatin1String("\\\""), QLatin1String("\""));
        return value;
    }
    return {};
}

DeviceInfo DeviceUtils::load(const Sources& from) {
    DeviceInfo info;
#ifdef Q_OS_WIN
    QSettings sqm(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SQMClient"), QSettings::NativeFormat);
    const QString id = sqm.value(QStringLiteral("MachineId")).toString();
    if (!id.isEmpty()) info.machineId = id;
    info.productName = QSysInfo::prettyProductName();
    info.osName = QStringLiteral("windows");
#else
    info.machineId = readFirstLine(from.machineIdPath);
    info.productName = prettyNameFromOsRelease(readAll(from.osReleasePath));
    info.osName = QSysInfo::kernelType();  // "linux"
#endif
    // The host name steps in just when no name is set; a set but empty name stays empty.
    info.computerName = from.computerName.value_or(QSysInfo::machineHostName());
    return info;
}

QCoro::Task<void> DeviceUtils::initDeviceInfo() {
    (void)info();
    co_return;
}

// The reference points into the cache, so it must not be kept across setSourcesForTesting(), which
// destroys the value.
const DeviceInfo& DeviceUtils::info() {
    if (!cached()) cached() = load(sources());
    return *cached();
}

void DeviceUtils::setSourcesForTesting(Sources replacement) {
    sources() = std::move(replacement);
    cached().reset();
}

void DeviceUtils::resetForTesting() {
    setSourcesForTesting(Sources{});
}
