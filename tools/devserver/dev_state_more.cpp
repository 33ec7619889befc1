// The More page's side of the stand-in service: display-configuration switches for tests,
// and the support chat's embed page that the client opens in the browser.
#include "dev_state.h"

#include <regex>

namespace devserver {

namespace {

// Walks the input one byte at a time, so an ampersand added by a replacement is not scanned again
// and nothing is escaped twice. Bytes of multi-byte UTF-8 characters match none of the cases and
// pass through unchanged.
std::string escapeHtml(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Escapes the title only. The body is inserted as ready HTML, so callers must run outside values
// through escapeHtml first.
std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) + "</title></head><body>"
           + body + "</body></html>";
}

}  // namespace

Json DevState::displayConfigWith(Json base, const CallContext& ctx) const {
    // A missing redirect URL and an empty one are treated alike: both fall back to the root of the
    // origin the call came in on.
    if (base.value("officialWebsiteRedirectUrl", std::string()).empty()) {
        base["officialWebsiteRedirectUrl"] = ctx.origin + "/";
    }
    // Applied last, so a switch wins over both the base and the fallback above, even when a test
    // sets the redirect URL to an empty string.
    for (const auto& [k, v] : m_displaySwitches.items()) {
        base[k] = v;
    }
    return base;
}

void DevState::patchDisplayConfig(const Json& switches) {
    std::lock_guard lock(m_mutex);
    if (!switches.is_object()) {
        return;
    }
    // Merges instead of replacing: keys not named keep their earlier switch. A null is stored as a
    // value and does not remove the key; only resetDisplayConfig clears switches.
    for (const auto& [k, v] : switches.items()) {
        m_displaySwitches[k] = v;
    }
}

void DevState::resetDisplayConfig() {
    std::lock_guard lock(m_mutex);
    m_displaySwitches = Json::object();
}

std::pair<int, std::string> DevState::chatEmbedPage(const std::vector<std::pair<std::string, std::string>>& query) {
    // The first match wins when a key is repeated. A missing key and an empty value both come back
    // as an empty string.
    auto value = [&query](const std::string& key) {
        for (const auto& [k, v] : query) {
            if (k == key) {
                return v;
            }
        }
        return std::string();
    };
    // Like the real chat service: a session belongs to a website, named by its UUID.
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    const std::string website = value("website_id");
    // The whole value must match, so a missing website_id, read as an empty string, also ends in
    // the 404 page.
    if (!std::regex_match(website, uuid)) {
        return {404, page("Support chat", "<h1>Support chat</h1><p>This chat does not exist.</p>")};
    }
    std::string rows;
    for (const char* key : {"user_nickname", "user_email", "user_phone", "user_id", "app_version", "download_traffic",
                            "upload_traffic"}) {
        const std::string v = value(key);
        if (!v.empty()) {
            // The keys are fixed literals, so only the value needs escaping.
            rows += "<tr><th>" + std::string(key) + "</th><td>" + escapeHtml(v) + "</td></tr>";
        }
    }
    // Needs the exact text "true" as well as a token; either one alone gives a new conversation.
    const bool merged = value("session_merge") == "true" && !value("token_id").empty();
    const std::string name = value("user_nickname").empty() ? "there" : value("user_nickname");
    return {200, page("Velunar support",
                      "<h1>Velunar support</h1><p>Hi " + escapeHtml(name) + ", how can we help?</p><p>"
                          + (merged ? "Your earlier conversations are kept with this one." : "A new conversation.")
                          + "</p><table>" + rows + "</table>")};
}

}  // namespace devserver
