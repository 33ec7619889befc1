#include "host/platform/environment.h"
#include "host/platform/process.h"

namespace velunar::platform {

// Quoting follows the rules the Windows C runtime uses to split a command line, so every
// argument reaches the core exactly as given; plain arguments are left as they are.
std::string quoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string buildCommandLine(const std::string& executable, const std::vector<std::string>& arguments) {
    std::string line = "\"" + executable + "\"";
    for (const auto& a : arguments) {
        line += ' ';
        line += quoteArgument(a);
    }
    return line;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    if (last == '/' || last == '\\') return folder + name;
    return folder + pathSeparator() + name;
}

std::string folderOf(const std::string& path) {
    const auto pos = path.find_last_of("/\\");
    if (pos == std::string::npos) return {};
    return path.substr(0, pos);
}

}  // namespace velunar::platform
