/*
 * Answers account, session and configuration calls with JSON replies and keeps their data in an
 * SQL database. call() maps a request path to a handler and holds m_mutex while it runs. The
 * handler reads its parameters through str(), turns ctx.token into a user id where the call needs
 * a session, runs its queries and wraps the outcome with ok() or fail(). Login names, e-mail,
 * phone and password hash are columns of users, while the remaining account fields sit in one JSON
 * text, the profile. Helpers such as createUser and takeCode take no lock themselves, so callers
 * must already hold it, except during construction.
 */
#include "dev_state.h"

#include "dev_crypto.h"

#include <chrono>
#include <map>
#include <random>

namespace devserver {

namespace {

// Wall-clock milliseconds since the Unix epoch. Stored times such as created, log_time and
// expireTime use this unit, while reward and redeem periods are in seconds, so mixing the two
// needs a factor of 1000.
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The LL suffix makes the product 64-bit from the first factor. One day is 86,400,000, and 30 days
// is 2,592,000,000, which would no longer fit a 32-bit int.
constexpr long long kDayMs = 24LL * 3600 * 1000;

// Reads a request parameter without throwing. A missing key and a value of another type both come
// back as an empty string, so a password sent as the number 12345678 counts as absent and fails
// the length checks.
std::string str(const Json& p, const char* key) {
    auto it = p.find(key);
    return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Sets the body and leaves the other fields of CallResult at their defaults; signIn() adds the
// token afterwards.
CallResult reply(Json body) {
    CallResult r;
    r.body = std::move(body);
    return r;
}

// Shared answer for a token that userForToken() can't resolve. The 401 is the code inside the JSON
// body; nothing here sets an HTTP status.
CallResult unauthorized() {
    return reply(DevState::fail(401, "Please sign in again"));
}

// Base layer of the display settings, which displayConfig() refines for each call. Some switches
// are strings and others numbers, and clients see these types as written, so keep them when
// changing a value. channelRegDomain is left empty on purpose as the sign that displayConfig() has
// to fill it in.
const Json kDisplayConfig = {
    {"signUpReferRate", "20"},
    {"jointTransactionEnable", "1"},
    {"basicStandardPeriodRatio", "1"},
    {"refereeRewardTime", "3"},
    {"adsRewardPeriod", "30"},
    {"announcementTitle", "Welcome to Velunar"},
    {"announcementId", "1"},
    {"officialWebsiteRedirectUrl", ""},
    {"channelRegDomain", ""},
    {"unionpayEnable", 0},
    {"alipayEnable", 1},
    {"wechatpayEnable", 1},
};


}  // namespace

// Success envelope, with the same four keys as fail(), so a client can parse either and then look
// at code.
Json DevState::ok(const Json& data, const std::string& msg) {
    return Json{{"code", 200}, {"msg", msg}, {"errorCode", 0}, {"data", data}};
}

// Failure envelope. data is present but null, and errorCode tells apart failures that share a
// code: a wrong password and a wrong verification code are both 400, but 1001 and 1002.
Json DevState::fail(int code, const std::string& msg, int errorCode) {
    return Json{{"code", code}, {"msg", msg}, {"errorCode", errorCode}, {"data", nullptr}};
}

// Both schema steps run before the count, because counting needs the users table and the seeding
// needs the rest. Sample data goes in just when users is empty, so a database file that already
// holds accounts keeps its contents across restarts, while a fresh in-memory one is seeded each
// time.
DevState::DevState(const std::string& dbPath) : m_db(dbPath) {
    createSchema();
    createAccountSchema();
    if (m_db.queryOne("SELECT COUNT(*) AS n FROM users")["n"].get<long long>() == 0) {
        seed();
        seedAccount();
    }
}

// Can run on an existing database, since the tables below are created with IF NOT EXISTS. For the
// same reason, editing a column here does not alter a table that is already in a database file.
void DevState::createSchema() {
    createShopSchema();
    // The unique username, email and phonenumber columns may be null, and SQLite lets many nulls
    // coexist, so an account can have just one of them. AUTOINCREMENT keeps the id of a deleted
    // user from being given out again, so a new account can't inherit old orders or invitations.
    // The unique pair in devices is the conflict target of the upsert in signIn() and must stay in
    // step with it.
    m_db.script(R"(
CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE, email TEXT UNIQUE,
  phonenumber TEXT UNIQUE, salt TEXT NOT NULL, pwhash TEXT NOT NULL, profile TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, user_id INTEGER NOT NULL, device_id TEXT);
CREATE TABLE IF NOT EXISTS devices(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,
  device_unique_id TEXT NOT NULL, device_name TEXT, os_version TEXT, last_login_time INTEGER, log_time INTEGER,
  UNIQUE(user_id, device_unique_id));
CREATE TABLE IF NOT EXISTS nodes(id INTEGER PRIMARY KEY AUTOINCREMENT, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS orders(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, orderid TEXT,
  shop_id TEXT, shop_name TEXT, amount REAL, gateway TEXT, coupon TEXT, log_time INTEGER);
CREATE TABLE IF NOT EXISTS codes(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, target TEXT NOT NULL,
  code TEXT NOT NULL, created INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS redeem_codes(id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE NOT NULL,
  period INTEGER NOT NULL, status INTEGER NOT NULL DEFAULT 0, create_user INTEGER, redeem_user INTEGER,
  owner_user INTEGER, log_time INTEGER, remark TEXT);
CREATE TABLE IF NOT EXISTS coupons(id INTEGER PRIMARY KEY AUTOINCREMENT, coupon TEXT NOT NULL, shopid TEXT NOT NULL,
  discount INTEGER NOT NULL, name TEXT, remark TEXT);
CREATE TABLE IF NOT EXISTS announcements(id INTEGER PRIMARY KEY, title TEXT, subtitle TEXT, new_content TEXT,
  log_time INTEGER);
CREATE TABLE IF NOT EXISTS announcement_reads(user_id INTEGER, announcement_id INTEGER,
  PRIMARY KEY(user_id, announcement_id));
CREATE TABLE IF NOT EXISTS checkins(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,
  reward_period INTEGER, checkin_time INTEGER, remark TEXT);
CREATE TABLE IF NOT EXISTS invitations(id INTEGER PRIMARY KEY AUTOINCREMENT, referrer_id INTEGER NOT NULL,
  invitee_id INTEGER NOT NULL, award INTEGER, refer_period TEXT, refer_rate INTEGER, shop_name TEXT, shopid TEXT,
  log_time INTEGER, remark TEXT);
CREATE TABLE IF NOT EXISTS lotteries(id INTEGER PRIMARY KEY, award INTEGER, drawing_time INTEGER, log_time INTEGER,
  remark TEXT, status INTEGER, winner INTEGER);
CREATE TABLE IF NOT EXISTS lottery_bets(id INTEGER PRIMARY KEY AUTOINCREMENT, lottery_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL, amount INTEGER, log_time INTEGER);
)");
}

// Fills an empty database with two accounts, one active and one expired, and history that refers
// to them. The accounts come first because later rows need their ids. Times are relative to one
// reading of the clock, so the samples keep their distances from each other whenever the server
// starts.
void DevState::seed() {
    const long long now = nowMs();
    // Thirty days of membership remain. The check-in totals agree with the two checkins rows
    // inserted below: 2 draws of 30 make the cumulative reward of 60.
    Json demo = {{"expireTime", now + 30 * kDayMs},
                 {"nodeGroup", "1"},
                 {"uuid", "8d2f3b1e-6a4c-4e0b-9c57-2f1d0a7e5b31"},
                 {"checkinPoint", 5},
                 {"cumulativeCheckinCount", 2},
                 {"cumulativeCheckinReward", 60},
                 {"remainingCheckinCount", "3"}};
    const long long demoId = createUser("demo", "demo@velunar.test", "", "demo1234", demo);
    // Membership ended two days ago, which gives tests an account in the lapsed state without
    // waiting for one.
    Json expired = {
        {"expireTime", now - 2 * kDayMs}, {"nodeGroup", "1"}, {"uuid", "0b6e4d2c-3f1a-4c8e-a9d7-5e2b1c0f4a62"}};
    const long long expiredId = createUser("expired", "expired@velunar.test", "", "demo1234", expired);

    struct SeedNode {
        const char* country;
        const char* flag;
        const char* host;
        const char* name;
        const char* ping;
    };
    const SeedNode nodes[] = {
        {"Japan", "jp", "jp1.node.velunar.test", "Tokyo 01", "38"},
        {"Japan", "jp", "jp2.node.velunar.test", "Osaka 01", "44"},
        {"United States", "us", "us1.node.velunar.test", "Los Angeles 01", "152"},
        {"United States", "us", "us2.node.velunar.test", "New York 01", "210"},
        {"Singapore", "sg", "sg1.node.velunar.test", "Singapore 01", "61"},
        {"Germany", "de", "de1.node.velunar.test", "Frankfurt 01", "231"},
        {"United Kingdom", "gb", "gb1.node.velunar.test", "London 01", "245"},
        {"Hong Kong", "hk", "hk1.node.velunar.test", "Hong Kong 01", "25"},
    };
    // Counts from 1 and makes the varying values repeatable, so each seeding gives the same list.
    // Multiplication and modulo bind before the addition: for n = 1 the load is 10 + 7 = 17 and
    // onlineUser 20 + 13 = 33; for n = 8 they are 10 + 56 = 66 and 20 + 104 = 124.
    int n = 0;
    for (const auto& s : nodes) {
        ++n;
        Json node = {{"country", s.country},
                     {"nodeIp", s.host},
                     {"flag", s.flag},
                     {"ping", s.ping},
                     {"protocal", "ss"},
                     {"uptime", "99.9"},
                     {"load", std::to_string(10 + n * 7 % 60)},
                     {"name", s.name},
                     {"nodeMethod", "chacha20-ietf-poly1305"},
                     {"nodePort", "8388"},
                     {"nodeid", "node-" + std::to_string(1000 + n)},
                     {"config", ""},
                     {"onlineUser", std::to_string(20 + n * 13 % 200)}};
        // The node is stored as JSON text in one column, so a new field needs no schema change;
        // nodes() parses it back.
        m_db.exec("INSERT INTO nodes(data) VALUES(?)", {node.dump()});
    }

    seedAnnouncements();
    m_db.exec("INSERT INTO checkins(user_id, reward_period, checkin_time, remark) VALUES(?,?,?,?)",
              {demoId, 30, now - 2 * kDayMs, "Daily draw"});
    m_db.exec("INSERT INTO checkins(user_id, reward_period, checkin_time, remark) VALUES(?,?,?,?)",
              {demoId, 30, now - kDayMs, "Daily draw"});
    // period is in seconds, 7 * 86400 = 604800, although log_time beside it is in milliseconds.
    // This code is owned by the demo account; the next one has a null owner.
    m_db.exec(
        "INSERT INTO redeem_codes(code, period, status, create_user, owner_user, log_time, remark) "
        "VALUES(?,?,?,?,?,?,?)",
        {"VELUNAR-7DAYS", 7 * 86400, 0, 0, demoId, now - kDayMs, "Welcome gift"});
    m_db.exec(
        "INSERT INTO redeem_codes(code, period, status, create_user, owner_user, log_time, remark) "
        "VALUES(?,?,?,?,?,?,?)",
        {"VELUNAR-30DAYS", 30 * 86400, 0, 0, nullptr, now, "Promotion"});
    m_db.exec("INSERT INTO coupons(coupon, shopid, discount, name, remark) VALUES(?,?,?,?,?)",
              {"SAVE10", "11", 10, "Ten percent off", ""});
    m_db.exec("INSERT INTO coupons(coupon, shopid, discount, name, remark) VALUES(?,?,?,?,?)",
              {"SAVE20", "13", 20, "Twenty percent off", ""});
    m_db.exec(
        "INSERT INTO orders(user_id, orderid, shop_id, shop_name, amount, gateway, coupon, log_time) "
        "VALUES(?,?,?,?,?,?,?,?)",
        {demoId, "VL2024000001", "11", "Monthly", 9.99, "alipay", "", now - 40 * kDayMs});
    // The award of 259200 is three days in seconds, matching the refer_period of 3, and the rate
    // of 20 matches signUpReferRate in kDisplayConfig.
    m_db.exec(
        "INSERT INTO invitations(referrer_id, invitee_id, award, refer_period, refer_rate, shop_name, shopid, "
        "log_time, remark) VALUES(?,?,?,?,?,?,?,?,?)",
        {demoId, expiredId, 259200, "3", 20, "Monthly", "11", now - 10 * kDayMs, "Invitation reward"});
    // The draw lies two days ahead, with status and winner still 0, so the sample lottery is one
    // that has not been drawn.
    m_db.exec("INSERT INTO lotteries(id, award, drawing_time, log_time, remark, status, winner) VALUES(?,?,?,?,?,?,?)",
              {1, 30 * 86400, now + 2 * kDayMs, now - kDayMs, "Weekly draw", 0, 0});
}

// Inserts an account and returns its id. The profile argument is laid over a full set of defaults,
// so callers pass just what differs. The caller checks for taken names first, because the unique
// columns reject a duplicate insert.
long long DevState::createUser(const std::string& username, const std::string& email, const std::string& phone,
                               const std::string& password, const Json& profile) {
    const std::string salt = DevCrypto::randomHex(16);
    // Defaults of a new account: node group 100 and an expireTime of now, so it starts without
    // membership time. extendMembership() later moves it from group 100 to group 1.
    Json full = {{"nodeGroup", "100"},
                 {"enable", 1},
                 {"expireTime", nowMs()},
                 {"uuid", DevCrypto::randomHex(16)},
                 {"connector", 3},
                 {"d", 0},
                 {"u", 0},
                 {"checkinPoint", 0},
                 {"cumulativeCheckinCount", 0},
                 {"cumulativeCheckinReward", 0},
                 {"remainingCheckinCount", "3"},
                 {"yearlyPaidUser", 0},
                 {"benefitsExpireTime", 0},
                 {"adEligibility", 0},
                 {"isKickedOut", false},
                 {"passwd", "1"},
                 {"regDate", nowMs()},
                 {"country", "CN"},
                 {"countrycode", "86"},
                 {"type", "normal"}};
    // Keys given by the caller win over the defaults, and unknown keys such as referBy are added.
    // A value that is itself an object is replaced whole, not merged.
    for (const auto& [k, v] : profile.items()) {
        full[k] = v;
    }
    // Empty identifiers are stored as null, not as empty text. Two phone-only accounts would
    // otherwise both have the user name "" and break the unique constraint.
    m_db.exec("INSERT INTO users(username, email, phonenumber, salt, pwhash, profile) VALUES(?,?,?,?,?,?)",
              {username.empty() ? Json() : Json(username), email.empty() ? Json() : Json(email),
               phone.empty() ? Json() : Json(phone), salt, DevCrypto::hashPassword(password, salt), full.dump()});
    // Read straight after the insert, before recordInvitation() can run statements of its own that
    // might change the last id.
    const long long id = m_db.lastInsertId();
    // Zero means no referrer. It is also what std::atoll yields for text that isn't a number, so a
    // refer_by of "abc" creates the account without an invitation.
    if (full.value("referBy", 0LL) != 0) {
        recordInvitation(id, full["referBy"].get<long long>());
    }
    return id;
}

// Returns a parsed copy of the profile, or an empty object for an unknown id. Changes to it last
// only if they go back through saveProfile().
Json DevState::profileOf(long long userId) {
    const Json row = m_db.queryOne("SELECT profile FROM users WHERE id = ?", {userId});
    return row.is_null() ? Json::object() : Json::parse(row["profile"].get<std::string>());
}

// Overwrites the whole stored text, so pass a profile that was read, changed and kept under the
// same lock; a partial object would drop the other fields.
void DevState::saveProfile(long long userId, const Json& profile) {
    m_db.exec("UPDATE users SET profile = ? WHERE id = ?", {profile.dump(), userId});
}

// Resolves a session token to its user. An empty token, as in a call without a session, is turned
// down before the database is asked.
std::optional<long long> DevState::userForToken(const std::string& token) {
    if (token.empty()) {
        return std::nullopt;
    }
    const Json row = m_db.queryOne("SELECT user_id FROM tokens WHERE token = ?", {token});
    if (row.is_null()) {
        return std::nullopt;
    }
    return row["user_id"].get<long long>();
}

// Builds the user object sent to clients from the profile, the columns and the unread count. The
// user must exist, as there is no fallback for a missing row; ids from userForToken() meet this
// because userDelete() removes the tokens along with the user.
Json DevState::userInfo(long long userId) {
    const Json row =
        m_db.queryOne("SELECT id, username, email, phonenumber, profile FROM users WHERE id = ?", {userId});
    Json profile = Json::parse(row["profile"].get<std::string>());
    // Counts announcements that have no read mark from this user. With three announcements and one
    // read the result is 2, which is sent below as the flag 1.
    const long long unread = m_db.queryOne(
        "SELECT COUNT(*) AS n FROM announcements a WHERE NOT EXISTS "
        "(SELECT 1 FROM announcement_reads r WHERE r.user_id = ? AND r.announcement_id = a.id)",
        {userId})["n"];
    Json out = Json::object();
    // This list decides which fields leave the server: a profile key that is not named here stays
    // private to it.
    for (const char* key : {"isAppleSubscription",
                            "isGoogleSubscription",
                            "bdvid",
                            "connector",
                            "country",
                            "countrycode",
                            "d",
                            "email",
                            "enable",
                            "expireTime",
                            "gid",
                            "hourlyUsage",
                            "id",
                            "inviteCode",
                            "isKickedOut",
                            "lastCheckinTime",
                            "nodeGroup",
                            "originalTransactionId",
                            "passwd",
                            "phonenumber",
                            "privateKey",
                            "referBy",
                            "referRate",
                            "regDate",
                            "regIp",
                            "remark",
                            "type",
                            "u",
                            "username",
                            "uuid",
                            "yearlyPaidUser",
                            "benefitsExpireTime",
                            "adEligibility",
                            "hasUnreadAnnouncement",
                            "remainingCheckinCount",
                            "checkinPoint",
                            "cumulativeCheckinCount",
                            "cumulativeCheckinReward"}) {
        // A field the profile lacks is sent as null, so the reply has the same keys for old, new
        // and patched accounts.
        out[key] = profile.contains(key) ? profile[key] : Json();
    }
    // Set after the copy so that the columns win. An email written into the profile by
    // patchUser(), for example, does not show here.
    out["id"] = userId;
    out["username"] = row["username"];
    out["email"] = row["email"];
    out["phonenumber"] = row["phonenumber"];
    // The invite code is the user id as text. User 1 hands out "1", a new user registers with
    // refer_by "1", and createUser() gets a referBy of 1.
    out["inviteCode"] = std::to_string(userId);
    out["hasUnreadAnnouncement"] = unread > 0 ? 1 : 0;
    return out;
}

// Last step of each login and registration. It adds a token and leaves earlier ones in place, so
// one account can be signed in on several devices. The caller must have checked the credentials
// already.
CallResult DevState::signIn(long long userId, const CallContext& ctx) {
    const std::string token = DevCrypto::randomHex(24);
    // The device id is kept with the token so that unbindDevice() can end the sessions of that one
    // device.
    m_db.exec("INSERT INTO tokens(token, user_id, device_id) VALUES(?,?,?)", {token, userId, ctx.deviceId});
    if (!ctx.deviceId.empty()) {
        const long long now = nowMs();
        // A second login from the same device updates its row instead of adding one. log_time is
        // missing from the update, so it keeps the time of the first login while last_login_time
        // moves on.
        m_db.exec(
            "INSERT INTO devices(user_id, device_unique_id, device_name, os_version, last_login_time, log_time) "
            "VALUES(?,?,?,?,?,?) ON CONFLICT(user_id, device_unique_id) DO UPDATE SET "
            "device_name = excluded.device_name, os_version = excluded.os_version, "
            "last_login_time = excluded.last_login_time",
            {userId, ctx.deviceId, ctx.model, ctx.systemVersion, now, now});
    }
    CallResult r = reply(ok());
    r.pragma = token;
    return r;
}

// Hashes the given password with the stored salt and compares the results. The null test comes
// first, so an unknown id gives false and the columns of a missing row are never read.
bool DevState::checkPassword(long long userId, const std::string& password) {
    const Json row = m_db.queryOne("SELECT salt, pwhash FROM users WHERE id = ?", {userId});
    return !row.is_null() && DevCrypto::hashPassword(password, row["salt"]) == row["pwhash"].get<std::string>();
}

// Draws a new salt on each change, so setting the same password twice stores different hashes.
// Salt and hash are written in one statement because either is useless without its partner. Length
// rules are up to the callers.
void DevState::setPassword(long long userId, const std::string& password) {
    const std::string salt = DevCrypto::randomHex(16);
    m_db.exec("UPDATE users SET salt = ?, pwhash = ? WHERE id = ?",
              {salt, DevCrypto::hashPassword(password, salt), userId});
}

// Stores a code for one purpose and one address or number. The handlers ignore the return value
// and send nothing out; a test reads the code through codesFor(). Older unused codes for the same
// target stay valid until they expire.
std::string DevState::newCode(const std::string& kind, const std::string& target) {
    // The recovery screen has four code cells; the other codes keep six digits.
    const std::string code = DevCrypto::randomDigits(kind == "reset" ? 4 : 6);
    m_db.exec("INSERT INTO codes(kind, target, code, created) VALUES(?,?,?,?)", {kind, target, code, nowMs()});
    return code;
}

// Checks a code and spends it in one go. Kind, target and code must all match, so a "register"
// code can't reset a password. Callers should do their cheap checks first, since a failure after
// this call costs the user the code.
bool DevState::takeCode(const std::string& kind, const std::string& target, const std::string& code) {
    // A code lives for 10 * 60 * 1000 = 600,000 ms, or ten minutes, and one exactly that old is
    // already refused. If the same digits were issued twice, the newest row is the one spent.
    const Json row = m_db.queryOne(
        "SELECT id FROM codes WHERE kind = ? AND target = ? AND code = ? AND used = 0 "
        "AND created > ? ORDER BY id DESC LIMIT 1",
        {kind, target, code, nowMs() - 10 * 60 * 1000});
    if (row.is_null()) {
        return false;
    }
    m_db.exec("UPDATE codes SET used = 1 WHERE id = ?", {row["id"]});
    return true;
}

// Adds paid or rewarded time, given in seconds. The lock must be held, as the profile is read,
// changed and written back.
void DevState::extendMembership(long long userId, long long seconds) {
    Json profile = profileOf(userId);
    const long long now = nowMs();
    long long expire = profile.value("expireTime", 0LL);
    // Time is added to whichever is later, now or the current end. Seven days (604800 s) give an
    // account that lapsed two days ago seven full days from now, not five; one with 30 days left
    // ends up with 37.
    if (expire < now) {
        expire = now;
    }
    profile["expireTime"] = expire + seconds * 1000;
    // Only group 100, the default of a new account, is raised to group 1. An account in another
    // group keeps it.
    if (profile.value("nodeGroup", std::string()) == "100") {
        profile["nodeGroup"] = "1";
    }
    saveProfile(userId, profile);
}

// Lets test controls change profile fields of a named user. It locks for itself because it is not
// reached through call(). Returns false for an unknown user or a patch that is not an object.
bool DevState::patchUser(const std::string& username, const Json& patch) {
    std::lock_guard lock(m_mutex);
    const Json row = m_db.queryOne("SELECT id FROM users WHERE username = ?", {username});
    if (row.is_null() || !patch.is_object()) {
        return false;
    }
    Json profile = profileOf(row["id"]);
    // Replaces top-level keys one by one. A null in the patch is stored as null and does not
    // remove the key.
    for (const auto& [k, v] : patch.items()) {
        profile[k] = v;
    }
    saveProfile(row["id"], profile);
    return true;
}

// Creates a session for a named user without a password or a login call. Its device id is empty
// and no devices row is written, so it doesn't appear in the device list. Takes the lock itself,
// so a handler must not call it.
std::optional<std::string> DevState::issueToken(const std::string& username) {
    std::lock_guard lock(m_mutex);
    const Json row = m_db.queryOne("SELECT id FROM users WHERE username = ?", {username});
    if (row.is_null()) {
        return std::nullopt;
    }
    const std::string token = DevCrypto::randomHex(24);
    m_db.exec("INSERT INTO tokens(token, user_id, device_id) VALUES(?,?,?)", {token, row["id"], ""});
    return token;
}

// Lists the codes for an address or number, newest first, including spent and expired ones; look
// at used to tell whether a code was taken.
std::vector<Json> DevState::codesFor(const std::string& target) {
    std::lock_guard lock(m_mutex);
    return m_db.query("SELECT kind, target, code, used FROM codes WHERE target = ? ORDER BY id DESC", {target});
}

// Parses each stored text, so the list holds JSON objects and not strings of JSON. Ordering by id
// keeps the seeding order.
Json DevState::nodes() {
    Json list = Json::array();
    for (const auto& row : m_db.query("SELECT data FROM nodes ORDER BY id")) {
        list.push_back(Json::parse(row["data"].get<std::string>()));
    }
    return list;
}

// Entry point for API calls. An unknown path gives nullopt, which the caller can tell from a
// handler that ran and answered with fail().
std::optional<CallResult> DevState::call(const std::string& path, const Json& params, const CallContext& ctx) {
    // Built once, on the first call, and constant afterwards, so it can be searched before the
    // lock is taken. Paths must match exactly. A new call needs an entry here and a handler with
    // the same signature as the others.
    static const std::map<std::string, Handler> routes = {
        {"/v4/api/verification/login_type_username", &DevState::loginTypeUsername},
        {"/v4/api/verification/login_type_normal", &DevState::loginTypeNormal},
        {"/v4/api/verification/verification_sms_user", &DevState::smsUser},
        {"/v4/api/verification/verification_sms_code", &DevState::smsCode},
        {"/v4/api/verification/verification_email_code_register", &DevState::emailCodeRegister},
        {"/v4/api/verification/verification_email_code_reset_pwd", &DevState::emailCodeResetPwd},
        {"/v4/api/user/register_type_username", &DevState::registerTypeUsername},
        {"/v4/api/user/register_type_normal", &DevState::registerTypeNormal},
        {"/v4/api/user/user_reset_pwd", &DevState::resetPwd},
        {"/v4/api/user/user_update_password", &DevState::userUpdatePassword},
        {"/v4/api/user/user_update_username", &DevState::userUpdateUsername},
        {"/v4/api/user/user_delete", &DevState::userDelete},
        {"/v4/api/user/user_get_device_list", &DevState::getDeviceList},
        {"/v4/api/user/user_unbind_device", &DevState::unbindDevice},
        {"/v4/api/user/user_ref_binding", &DevState::refBinding},
        {"/v4/api/user/user_get_last_lottery", &DevState::getLastLottery},
        {"/v4/api/user/user_get_my_lottery", &DevState::getMyLottery},
        {"/v4/api/user/user_join_lottery", &DevState::joinLottery},
        {"/v4/api/system/system_user_update_by_email", &DevState::userUpdateByEmail},
        {"/v4/api/system/system_user_update_by_phone", &DevState::userUpdateByPhone},
        {"/v4/api/system/system_user_info", &DevState::userInfoCall},
        {"/v4/api/system/system_display_config", &DevState::displayConfig},
        {"/v4/api/system/system_client_config", &DevState::clientConfig},
        {"/v4/api/system/system_node", &DevState::nodeList},
        {"/v4/api/system/system_get_free_trial_time", &DevState::freeTrialTime},
        {"/v4/api/system/system_announcement", &DevState::announcement},
        {"/v4/api/system/system_announcement_by_id", &DevState::announcementDetail},
        {"/v4/api/system/system_announcement_read", &DevState::announcementRead},
        {"/v4/api/system/system_checkin_reward_query", &DevState::checkInRewardQuery},
        {"/v4/api/system/system_cdkey_reward_query", &DevState::cdKeyInRewardQuery},
        {"/v4/api/system/system_checkin_box_open", &DevState::checkInBox},
        {"/v4/api/system/system_affiliate", &DevState::affiliate},
        {"/v4/api/system/system_benefits", &DevState::benefits},
        {"/v4/api/system/system_user_benefits", &DevState::userBenefits},
        {"/v4/api/system/system_redeem_list", &DevState::redeemList},
        {"/v4/api/system/system_redeem_code", &DevState::redeemCode},
        {"/v4/api/payment/payment_shop", &DevState::shop},
        {"/v4/api/payment/payment_coupon", &DevState::coupon},
        {"/v4/api/payment/payment_purchase", &DevState::purchase},
        {"/v4/api/payment/payment_order", &DevState::order},
    };
    auto it = routes.find(path);
    if (it == routes.end()) {
        return std::nullopt;
    }
    // One handler runs at a time. This is what keeps sequences such as look up, compare and update
    // whole: without it two requests could both find the same code unused in takeCode().
    std::lock_guard lock(m_mutex);
    return (this->*(it->second))(params, ctx);
}

// ---- Account and verification ---------------------------------------------------------

CallResult DevState::loginTypeUsername(const Json& p, const CallContext& ctx) {
    const Json row = m_db.queryOne("SELECT id FROM users WHERE username = ?", {str(p, "username")});
    // Unknown name and wrong password share one answer. The null test has to come first, because
    // row["id"] exists only for a found user.
    if (row.is_null() || !checkPassword(row["id"], str(p, "password"))) {
        return reply(fail(400, "Incorrect user name or password", 1001));
    }
    return signIn(row["id"], ctx);
}

CallResult DevState::loginTypeNormal(const Json& p, const CallContext& ctx) {
    const Json row = m_db.queryOne("SELECT id FROM users WHERE email = ?", {str(p, "email")});
    if (row.is_null() || !checkPassword(row["id"], str(p, "password"))) {
        return reply(fail(400, "Incorrect e-mail or password", 1001));
    }
    return signIn(row["id"], ctx);
}

// Issues the code used both for signing in by phone in smsUser() and for binding a number in
// userUpdateByPhone(). It accepts numbers that no account has yet, since signing in can create
// one.
CallResult DevState::smsCode(const Json& p, const CallContext&) {
    const std::string phone = str(p, "phonenumber");
    if (phone.empty()) {
        return reply(fail(400, "Phone number required"));
    }
    newCode("sms", phone);
    return reply(ok());
}

// Sign-in and registration in one: a valid code proves the number, and an unknown number gets an
// account on the spot.
CallResult DevState::smsUser(const Json& p, const CallContext& ctx) {
    const std::string phone = str(p, "phonenumber");
    if (!takeCode("sms", phone, str(p, "otp"))) {
        return reply(fail(400, "Invalid verification code", 1002));
    }
    Json row = m_db.queryOne("SELECT id FROM users WHERE phonenumber = ?", {phone});
    if (row.is_null()) {
        // The user gets a random password that is not reported, because the columns demand a hash.
        // Such an account signs in by code until a password is set.
        const long long id = createUser("", "", phone, DevCrypto::randomHex(12), Json::object());
        return signIn(id, ctx);
    }
    return signIn(row["id"], ctx);
}

// Issues the "register" code, which registerTypeNormal() and userUpdateByEmail() both accept. The
// address check asks for no more than an @ sign.
CallResult DevState::emailCodeRegister(const Json& p, const CallContext&) {
    const std::string email = str(p, "email");
    if (email.find('@') == std::string::npos) {
        return reply(fail(400, "Invalid e-mail address"));
    }
    if (!m_db.queryOne("SELECT id FROM users WHERE email = ?", {email}).is_null()) {
        return reply(fail(400, "This e-mail address is already registered", 1003));
    }
    newCode("register", email);
    return reply(ok());
}

CallResult DevState::emailCodeResetPwd(const Json& p, const CallContext&) {
    const std::string email = str(p, "email");
    // Unlike registration, a reset needs an existing account, so here a missing row is the error.
    if (m_db.queryOne("SELECT id FROM users WHERE email = ?", {email}).is_null()) {
        return reply(fail(400, "This e-mail address is not registered", 1004));
    }
    newCode("reset", email);
    return reply(ok());
}

CallResult DevState::registerTypeUsername(const Json& p, const CallContext& ctx) {
    const std::string username = str(p, "username");
    const std::string password = str(p, "password");
    // The lengths are counted in bytes, so a character outside ASCII counts more than once in
    // UTF-8. An absent parameter reads as empty and fails here too.
    if (username.size() < 3 || password.size() < 8) {
        return reply(fail(400, "User name needs 3 characters and password 8"));
    }
    if (!m_db.queryOne("SELECT id FROM users WHERE username = ?", {username}).is_null()) {
        return reply(fail(400, "This user name is taken", 1005));
    }
    Json profile = {{"country", str(p, "country")}};
    // Without refer_by the key is left out altogether, and createUser() then sees its default of 0
    // and records no invitation.
    if (!str(p, "refer_by").empty()) {
        profile["referBy"] = std::atoll(str(p, "refer_by").c_str());
    }
    const long long id = createUser(username, "", "", password, profile);
    return signIn(id, ctx);
}

CallResult DevState::registerTypeNormal(const Json& p, const CallContext& ctx) {
    const std::string email = str(p, "email");
    const std::string password = str(p, "password");
    // Tested before takeCode(), so a password that is too short doesn't use up the code and the
    // user can try again with it.
    if (password.size() < 8) {
        return reply(fail(400, "Password must be at least 8 characters"));
    }
    if (!takeCode("register", email, str(p, "code"))) {
        return reply(fail(400, "Invalid verification code", 1002));
    }
    // Checked again although emailCodeRegister() did so already: within the ten minutes of the
    // code another account may have taken the address, and the insert would then hit the unique
    // constraint.
    if (!m_db.queryOne("SELECT id FROM users WHERE email = ?", {email}).is_null()) {
        return reply(fail(400, "This e-mail address is already registered", 1003));
    }
    Json profile = {{"country", str(p, "country")}};
    if (!str(p, "refer_by").empty()) {
        profile["referBy"] = std::atoll(str(p, "refer_by").c_str());
    }
    const long long id = createUser("", email, "", password, profile);
    return signIn(id, ctx);
}

// Needs no session; the "reset" code stands in for it. The password length is tested first, so a
// bad choice leaves the code usable.
CallResult DevState::resetPwd(const Json& p, const CallContext&) {
    const std::string email = str(p, "email");
    const std::string password = str(p, "password");
    if (password.size() < 8) {
        return reply(fail(400, "Password must be at least 8 characters"));
    }
    if (!takeCode("reset", email, str(p, "code"))) {
        return reply(fail(400, "Invalid verification code", 1002));
    }
    // The account may have been deleted after the code was issued, so it is looked up again before
    // its id is used.
    const Json row = m_db.queryOne("SELECT id FROM users WHERE email = ?", {email});
    if (row.is_null()) {
        return reply(fail(400, "This e-mail address is not registered", 1004));
    }
    setPassword(row["id"], password);
    return reply(ok());
}

CallResult DevState::userUpdatePassword(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    if (str(p, "password").size() < 8) {
        return reply(fail(400, "Password must be at least 8 characters"));
    }
    setPassword(*uid, str(p, "password"));
    return reply(ok());
}

CallResult DevState::userUpdateUsername(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    const std::string username = str(p, "username");
    if (username.size() < 3) {
        return reply(fail(400, "User name needs 3 characters"));
    }
    const Json other = m_db.queryOne("SELECT id FROM users WHERE username = ?", {username});
    // The user's own row is allowed, so sending the current name again succeeds; this also lets a
    // client change just the password through this call.
    if (!other.is_null() && other["id"].get<long long>() != *uid) {
        return reply(fail(400, "This user name is taken", 1005));
    }
    m_db.exec("UPDATE users SET username = ? WHERE id = ?", {username, *uid});
    // The password is optional here: empty or absent leaves the stored one alone.
    if (!str(p, "password").empty()) {
        setPassword(*uid, str(p, "password"));
    }
    return reply(ok());
}

CallResult DevState::userUpdateByEmail(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    const std::string email = str(p, "email");
    // Refused before the code is spent, as the service does (never a storage error's text).
    const Json owner = m_db.queryOne("SELECT id FROM users WHERE email = ?", {email});
    // The address may already belong to the caller, which is no conflict.
    if (!owner.is_null() && owner["id"].get<long long>() != *uid) {
        return reply(fail(400, "This e-mail address is already registered", 1003));
    }
    if (!takeCode("register", email, str(p, "code"))) {
        return reply(fail(400, "Invalid verification code", 1002));
    }
    m_db.exec("UPDATE users SET email = ? WHERE id = ?", {email, *uid});
    return reply(ok());
}

CallResult DevState::userUpdateByPhone(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    const std::string phone = str(p, "phonenumber");
    // smsCode() gives out codes without looking at ownership, so a number bound to another account
    // is caught here, before the code is spent.
    const Json owner = m_db.queryOne("SELECT id FROM users WHERE phonenumber = ?", {phone});
    if (!owner.is_null() && owner["id"].get<long long>() != *uid) {
        return reply(fail(400, "This phone number is bound to another account", 1009));
    }
    if (!takeCode("sms", phone, str(p, "otp"))) {
        return reply(fail(400, "Invalid verification code", 1002));
    }
    m_db.exec("UPDATE users SET phonenumber = ? WHERE id = ?", {phone, *uid});
    return reply(ok());
}

CallResult DevState::userDelete(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    // Tokens go first, which ends the sessions on each device, then the devices and last the user.
    // Rows elsewhere, such as orders and invitations, are left as they are.
    m_db.exec("DELETE FROM tokens WHERE user_id = ?", {*uid});
    m_db.exec("DELETE FROM devices WHERE user_id = ?", {*uid});
    m_db.exec("DELETE FROM users WHERE id = ?", {*uid});
    return reply(ok());
}

CallResult DevState::getDeviceList(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    Json list = Json::array();
    for (const auto& row : m_db.query("SELECT * FROM devices WHERE user_id = ? ORDER BY id", {*uid})) {
        // Translates column names into the names used by the client. A null device_os is sent as
        // 3, the same number as the fixed devicePlatform.
        list.push_back({{"deviceName", row["device_name"]},
                        {"deviceOs", row["device_os"].is_null() ? Json(3) : row["device_os"]},
                        {"devicePlatform", 3},
                        {"deviceUniqueId", row["device_unique_id"]},
                        {"id", row["id"]},
                        {"lastLoginTime", row["last_login_time"]},
                        {"logTime", row["log_time"]},
                        {"osVersion", row["os_version"]},
                        {"remark", ""},
                        {"userId", *uid}});
    }
    return reply(ok(list));
}

CallResult DevState::unbindDevice(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    const std::string device = str(p, "deviceId");
    m_db.exec("DELETE FROM devices WHERE user_id = ? AND device_unique_id = ?", {*uid, device});
    // Must follow the DELETE directly, as it reports on the latest statement. Returning here also
    // protects sessions with an empty device id: signIn() writes no device row for those, so an
    // empty deviceId stops before the token deletion below.
    if (m_db.changes() == 0) {
        return reply(fail(400, "No such device"));
    }
    // Signs the device out by dropping its tokens. The user_id condition matters because another
    // account may have signed in on the same device.
    m_db.exec("DELETE FROM tokens WHERE user_id = ? AND device_id = ?", {*uid, device});
    return reply(ok());
}

// ---- Session data and configuration -----------------------------------------------------

CallResult DevState::userInfoCall(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    return reply(ok(userInfo(*uid)));
}

CallResult DevState::displayConfig(const Json&, const CallContext& ctx) {
    // Layers from the inside out: the constants, then what depends on the call, then the
    // configured overrides, so an override has the last word.
    Json config = displayConfigWithOverrides(displayConfigWith(kDisplayConfig, ctx));
    // Registration happens on this server's own page unless a test configured another host.
    if (config.value("channelRegDomain", "").empty()) {
        config["channelRegDomain"] = ctx.webOrigin.empty() ? ctx.origin : ctx.webOrigin;
    }
    return reply(ok(config));
}

// The download links are built from the origin in the context, so they lead back to this server
// whatever host and port it runs on. The rate and the versions are strings, not numbers.
CallResult DevState::clientConfig(const Json&, const CallContext& ctx) {
    return reply(ok(Json{{"windowsMinVersion", "1.0.0"},
                         {"windowsLatestVersion", "2.7.3"},
                         {"windowsLatestLink", ctx.origin + "/download"},
                         {"currencyRate", "7.2"},
                         {"macosMinVersion", "1.0.0"},
                         {"macosLatestVersion", "2.7.3"},
                         {"macosLatestLink", ctx.origin + "/download"}}));
}

// Needs no session, so the list is the same for each caller.
CallResult DevState::nodeList(const Json&, const CallContext&) {
    return reply(ok(nodes()));
}

// The data field is the bare string "15" here, not an object as in the configuration calls.
CallResult DevState::freeTrialTime(const Json&, const CallContext&) {
    return reply(ok("15"));
}

// Messages, rewards and invitations live in dev_state_rewards.cpp.
// Commerce handlers live in dev_state_shop.cpp.

}  // namespace devserver
