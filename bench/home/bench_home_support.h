#pragma once
// Small pieces the home benchmarks share: timing, medians, running a coroutine to its end,
// generated node lists and a memory reading of the process.

#include "app/model/node.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace benchhome {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class T>
T run(QCoro::Task<T> task) {
    std::optional<T> out;
    task.then([&](T v) { out = std::move(v); });
    while (!out) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return std::move(*out);
}

inline void run(QCoro::Task<void> task) {
    bool done = false;
    task.then([&] { done = true; });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// `count` nodes spread over `countries` countries, each country's nodes together as the
// backend lists them, with real flag codes.
inline std::vector<Node> makeNodes(int count, int countries) {
    static const char* flags[] = {"jp", "us", "sg", "de", "gb", "hk", "fr", "nl", "ca", "au", "kr", "tw",
                                  "in", "br", "it", "es", "se", "ch", "pl", "tr", "ae", "za", "mx", "ar"};
    std::vector<Node> out;
    out.reserve(size_t(count));
    const int perCountry = std::max(1, count / countries);
    for (int i = 0; i < count; ++i) {
        const int c = std::min(i / perCountry, countries - 1);
        Node n;
        n.country = QStringLiteral("Country %1").arg(c + 1, 2, 10, QLatin1Char('0'));
        n.flag = QString::fromLatin1(flags[c % int(std::size(flags))]);
        n.nodeIp = QStringLiteral("n%1.node.velunar.test").arg(i);
        n.name = QStringLiteral("Node %1").arg(i + 1, 4, 10, QLatin1Char('0'));
        n.nodeMethod = QStringLiteral("chacha20-ietf-poly1305");
        n.nodePort = QStringLiteral("8388");
        n.nodeid = QStringLiteral("node-%1").arg(i + 1);
        n.ping = QStringLiteral("42");
        n.protocal = QStringLiteral("ss");
        n.uptime = QStringLiteral("99.9");
        n.load = QStringLiteral("10");
        n.config = QString();
        n.onlineUser = QStringLiteral("12");
        out.push_back(std::move(n));
    }
    return out;
}

// "VmHWM" (peak) or "VmRSS" of this process in KiB.
inline long procStatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key)) return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

}  // namespace benchhome
