// The account area of the stand-in service: devices of several kinds and the identity control.
#include "dev_state.h"

#include <chrono>
#include <stdexcept>

namespace devserver {

namespace {
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

void DevState::createAccountSchema() {
    bool hasOs = false;
    for (const auto& col : m_db.query("PRAGMA table_info(devices)")) {
        hasOs = hasOs || col["name"] == "device_os";
    }
    if (!hasOs) {
        m_db.exec("ALTER TABLE devices ADD COLUMN device_os INTEGER");
    }
}

// Needs the device_os column, so createAccountSchema has to come first. Does nothing when there is
// no user named demo.
void DevState::seedAccount() {
    const Json demo = m_db.queryOne("SELECT id FROM users WHERE username = ?", {"demo"});
    if (demo.is_null()) {
        return;
    }
    const long long now = nowMs();
    struct SeedDevice {
        const char* id;
        const char* name;
        int os;
        const char* version;
        long long ago;
    };
    const SeedDevice devices[] = {
        {"3f9c2a71-ios-5d0e", "iPhone 15", 0, "17.5", 2LL * 86400000},
        {"b81e4d07-android-9a2c", "Pixel 8", 1, "14", 6LL * 86400000},
    };
    for (const auto& d : devices) {
        // Times are in milliseconds, 86400000 to a day. The log time is set one day before the
        // last login: the Pixel 8 logged in 6 days ago and has a log time 7 days ago.
        m_db.exec(
            "INSERT INTO devices(user_id, device_unique_id, device_name, os_version, last_login_time, log_time, "
            "device_os) VALUES(?,?,?,?,?,?,?)",
            {demo["id"], d.id, d.name, d.version, now - d.ago, now - d.ago - 86400000, d.os});
    }
}

bool DevState::setIdentity(const Json& body) {
    std::lock_guard lock(m_mutex);
    if (!body.is_object() || !body.contains("set") || !body["set"].is_object()) {
        return false;
    }
    Json row;
    // The first key of the right type decides the lookup. An id that matches nobody ends in false,
    // even if the body also holds a valid username.
    if (body.contains("id") && body["id"].is_number_integer()) {
        row = m_db.queryOne("SELECT id FROM users WHERE id = ?", {body["id"]});
    } else if (body.contains("username") && body["username"].is_string()) {
        row = m_db.queryOne("SELECT id FROM users WHERE username = ?", {body["username"]});
    } else if (body.contains("email") && body["email"].is_string()) {
        row = m_db.queryOne("SELECT id FROM users WHERE email = ?", {body["email"]});
    }
    if (row.is_null()) {
        return false;
    }
    const long long id = row["id"].get<long long>();
    // All keys are checked before the first write, so an unknown key or a numeric value leaves the
    // user unchanged.
    for (const auto& [key, value] : body["set"].items()) {
        const bool known = key == "username" || key == "email" || key == "phonenumber" || key == "passwd";
        if (!known || !(value.is_null() || value.is_string())) {
            return false;
        }
    }
    for (const auto& [key, value] : body["set"].items()) {
        // Null and "" both mean clear. The null test must come first, because get<std::string>()
        // throws on null.
        const bool clear = value.is_null() || value.get<std::string>().empty();
        if (key == "username" || key == "email" || key == "phonenumber") {
            // Column names come from this fixed list, never from the request.
            const std::string sql = "UPDATE users SET " + key + " = ? WHERE id = ?";
            try {
                m_db.exec(sql, {clear ? Json() : value, id});
            } catch (const std::exception&) {
                return false;  // taken by another account
            }
        } else if (key == "passwd") {
            // This flag lives in the profile JSON, not in a column of its own, so the profile is
            // read, changed and saved whole to keep its other keys.
            Json profile = profileOf(id);
            if (clear) {
                profile.erase("passwd");
            } else {
                profile["passwd"] = value;
            }
            saveProfile(id, profile);
        }
    }
    return true;
}

}  // namespace devserver
