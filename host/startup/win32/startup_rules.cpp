// Start-up rules shared by every system.
#include "host/startup/startup_platform.h"

#include "host/platform/environment.h"
#include "host/platform/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace velunar::startup {

// The height is capped at 70 % of the screen's and the width follows from it, so the proportions
// hold and a small image is not enlarged. An 1600x800 image on a 1000-high screen gives 700,
// aspect 2, so 1400x700.
Size splashSize(int imageWidth, int imageHeight, int screenHeight) {
    // Without this a zero height would divide by zero below.
    if (imageWidth <= 0 || imageHeight <= 0) return {};
    const int height = std::min(imageHeight, static_cast<int>(screenHeight * 0.7));
    const float aspect = static_cast<float>(imageWidth) / static_cast<float>(imageHeight);
    return {static_cast<int>(static_cast<float>(height) * aspect), height};
}

// 96 dpi is 100 % on Windows. At 144 the scale is 1.5, and x = 101 gives 151, since the casts drop
// the fraction.
Rect scaleForDpi(const Rect& logical, unsigned dpi) {
    const double scale = dpi / 96.0;
    return {static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
            static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
}

// No value stays no value, so the caller can tell an unset theme from a light one.
std::optional<bool> darkTitleBar(std::optional<uint32_t> appsUseLightTheme) {
    if (!appsUseLightTheme) return std::nullopt;
    return *appsUseLightTheme == 0;
}

std::string conflictTimestamp(const std::tm& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string conflictLogLine(const std::string& gate, const std::string& timestamp) {
    return timestamp + " [WARN] single-instance conflict, gate=" + gate + ", another instance running, exiting";
}

std::string conflictReportLine(const std::string& gate, const std::string& timestamp) {
    nlohmann::ordered_json j;
    j["code"] = "E_SINGLE_INSTANCE";
    j["message"] = "single-instance conflict";
    j["gate"] = gate;
    j["ts"] = timestamp;
    // Invalid UTF-8 in the gate name is replaced; the default handler would throw. The -1 keeps
    // the report on one line.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeConflictReports(const std::string& folder, const std::string& gate, const std::string& timestamp) {
    platform::appendShared(platform::joinPath(folder, "vpn_log.txt"), conflictLogLine(gate, timestamp) + "\r\n");
    platform::appendShared(platform::joinPath(folder, "sentry_pending.log"),
                           conflictReportLine(gate, timestamp) + "\r\n");
}

std::optional<std::string> deepLinkIn(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments) {
        // The length test keeps begin() + 8 in range and skips a bare "velunar:".
        if (a.size() > 8 && std::equal(a.begin(), a.begin() + 8, "velunar:", [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) == y;
            }))
            return a;
    }
    return std::nullopt;
}

}  // namespace velunar::startup
