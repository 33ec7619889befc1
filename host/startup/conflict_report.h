#pragma once
// The two lines a second instance leaves behind when it meets the single-instance gate:
// one in vpn_log.txt, one JSON object in sentry_pending.log that the app forwards at its
// next start. Qt-free: the Windows build writes them the same way.

#include <ctime>
#include <string>

namespace velunar {

// "%04d-%02d-%02d %02d:%02d:%02d" in local time.
std::string conflictTimestamp(std::time_t now);

std::string conflictLogLine(const std::string& gate, const std::string& timestamp);
// Compact JSON with the members "code", "message", "gate", "ts" in this order.
std::string conflictPendingLine(const std::string& gate, const std::string& timestamp);

// Appends both lines (CR LF) in hostFolder; a file that cannot be opened is skipped.
// An empty hostFolder writes nothing.
void writeInstanceConflict(const std::string& hostFolder, const std::string& gate, std::time_t now);

}  // namespace velunar
