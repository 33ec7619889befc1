// The stand-in service's rewards: check-in draws (a seedable rule tests can steer), the
// lottery (one day of membership per bet, 3+ days to take part, a real winner when a period
// ends), invitations and announcements with HTML bodies and per-user read state.

#include "dev_state.h"

#include "dev_crypto.h"

#include <chrono>

namespace devserver {

namespace {

// Wall-clock milliseconds, the unit of log_time, drawing_time and the profile's expireTime. Awards
// and membership extensions are in seconds, so the two must not be mixed.
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One day in both units: kDayMs for arithmetic on timestamps, kDaySeconds for awards, code periods
// and extendMembership.
constexpr long long kDayMs = 24LL * 3600 * 1000;
constexpr long long kDaySeconds = 86400;
// What a bet costs and adds to the pool.
constexpr long long kBetSeconds = kDaySeconds;
// What the inviter earns when a new account names them.
constexpr long long kSignUpAward = kDaySeconds;

// Returns an empty string for a missing key and also for a value of another type, so an id sent as
// a JSON number counts as missing. Callers that pass the result to atoll then get 0.
std::string str(const Json& p, const char* key) {
    auto it = p.find(key);
    return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
}

CallResult reply(Json body) {
    CallResult r;
    r.body = std::move(body);
    return r;
}

CallResult unauthorized() {
    return reply(DevState::fail(401, "Please sign in again"));
}

// Maps database column names to the names the client reads. The read flag is sent as a number: 2
// for read, 1 for unread.
Json messageJson(const Json& row, bool read) {
    return Json{{"id", row["id"]},
                {"title", row["title"]},
                {"subtitle", row["subtitle"]},
                {"newContent", row["new_content"]},
                {"logTime", row["log_time"]},
                {"readStatus", read ? 2 : 1}};
}

}  // namespace

// ---- Announcements -------------------------------------------------------------------------

void DevState::seedAnnouncements() {
    // Both announcements are dated from one clock reading, three days and one day back, so the
    // list, newest first, opens with the Singapore one.
    const long long now = nowMs();
    const auto add = [this](long long id, const char* title, const char* subtitle, const char* body, long long at) {
        m_db.exec("INSERT INTO announcements(id, title, subtitle, new_content, log_time) VALUES(?,?,?,?,?)",
                  {id, title, subtitle, body, at});
    };
    add(1, "Welcome to Velunar", "Getting started",
        "<h3>Welcome aboard</h3><p>Pick a node and press <b>Connect</b>. Smart mode sends local sites "
        "direct and the rest through the tunnel.</p><ul><li>Daily Rewards: draw free time with your "
        "points</li><li>Referrals: earn time when friends subscribe</li></ul><p>Questions? Read the "
        "<a href=\"https://velunar.test/help\">help centre</a>.</p>",
        now - 3 * kDayMs);
    add(2, "New nodes in Singapore", "More capacity",
        "<p>Two new Singapore nodes are online.</p><p><img src=\"http://127.0.0.1:18080/static/singapore.png\" "
        "alt=\"Singapore nodes\" width=\"240\"></p><p>Details on our <a href=\"https://velunar.test/blog/"
        "singapore\">blog</a>.</p>",
        now - kDayMs);
}

CallResult DevState::announcement(const Json&, const CallContext& ctx) {
    // Signed-out callers get the list too. The -1 takes the place of a user id in the read lookup,
    // so announcements show as unread for them.
    const auto uid = userForToken(ctx.token).value_or(-1);
    Json list = Json::array();
    // EXISTS yields 0 or 1 for each announcement without multiplying rows as a join could. Equal
    // log times fall back to the higher id first.
    for (const auto& row : m_db.query(
             "SELECT a.*, EXISTS(SELECT 1 FROM announcement_reads r WHERE r.user_id = ? AND r.announcement_id = a.id) "
             "AS is_read FROM announcements a ORDER BY log_time DESC, id DESC",
             {uid})) {
        list.push_back(messageJson(row, row["is_read"].get<long long>() != 0));
    }
    return reply(ok(list));
}

CallResult DevState::announcementDetail(const Json& p, const CallContext& ctx) {
    // A missing or non-numeric id turns into 0 here and normally ends in the 404 below. Fetching
    // the detail does not mark the announcement as read; that takes a separate announcementRead
    // call.
    const Json row = m_db.queryOne("SELECT * FROM announcements WHERE id = ?", {std::atoll(str(p, "announcement_id").c_str())});
    if (row.is_null()) {
        return reply(fail(404, "Announcement not found"));
    }
    const auto uid = userForToken(ctx.token);
    // The test on uid comes first because the query dereferences it; a signed-out caller skips the
    // lookup and sees the announcement as unread.
    const bool read =
        uid
        && !m_db.queryOne("SELECT 1 AS x FROM announcement_reads WHERE user_id = ? AND announcement_id = ?", {*uid, row["id"]})
                .is_null();
    return reply(ok(messageJson(row, read)));
}

CallResult DevState::announcementRead(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    const long long id = std::atoll(str(p, "announcement_id").c_str());
    // Checked before the insert so that no read mark is stored for an announcement that does not
    // exist.
    if (m_db.queryOne("SELECT id FROM announcements WHERE id = ?", {id}).is_null()) {
        return reply(fail(404, "Announcement not found"));
    }
    // OR IGNORE skips a row that would break a uniqueness rule, so marking the same announcement
    // twice still answers ok.
    m_db.exec("INSERT OR IGNORE INTO announcement_reads(user_id, announcement_id) VALUES(?,?)", {*uid, id});
    return reply(ok());
}

// ---- Check-in draws ------------------------------------------------------------------------

CallResult DevState::checkInRewardQuery(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    Json list = Json::array();
    for (const auto& row : m_db.query("SELECT * FROM checkins WHERE user_id = ? ORDER BY id DESC", {*uid})) {
        // rewardPeriod is in minutes, as checkInBox stores it, unlike the periods of redeem codes,
        // which are stored in seconds.
        list.push_back({{"id", row["id"]},
                        {"userId", *uid},
                        {"rewardPeriod", row["reward_period"]},
                        {"checkinTime", row["checkin_time"]},
                        {"remark", row["remark"]}});
    }
    return reply(ok(list));
}

// Lists the codes the caller owns, such as those won in checkInBox, whether or not they have been
// used. The codes a user has redeemed come from redeemList, which filters on redeem_user instead.
CallResult DevState::cdKeyInRewardQuery(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    Json list = Json::array();
    for (const auto& row : m_db.query("SELECT * FROM redeem_codes WHERE owner_user = ? ORDER BY id DESC", {*uid})) {
        // The stored period is in seconds and goes out in whole hours: a 3-day code holds 259200
        // and is sent as 72.
        list.push_back({{"id", row["id"]},
                        {"code", row["code"]},
                        {"period", row["period"].get<long long>() / 3600},
                        {"status", row["status"]},
                        {"log_time", row["log_time"]},
                        {"userId", *uid}});
    }
    return reply(ok(list));
}

// One point per draw. The rule: a quarter of the draws drop a redeem code of 1, 3 or 7 days,
// the rest 10 to 180 minutes of membership. Tests reseed it or force the outcome.
CallResult DevState::checkInBox(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    Json profile = profileOf(*uid);
    // A profile without the counter reads as 0 points and is refused like an empty one.
    const long long points = profile.value("checkinPoint", 0LL);
    if (points < 1) {
        return reply(fail(400, "Not enough points for a draw"));
    }
    // A forced outcome is read but not cleared, so it applies to each later draw until
    // rewardsControl or resetRewards removes it. While it is set, the generator is not used for
    // the choice below, which shifts the sequence a seed produces.
    std::string outcome = m_nextDraw.value_or("");
    if (outcome.empty()) {
        outcome = m_drawRng() % 4 == 0 ? "code" : "time";
    }
    // Must come before the profile is changed, so a refused draw costs no point and counts for
    // nothing.
    if (outcome == "refuse") {
        return reply(fail(400, "The reward box is empty right now, try again later"));
    }
    const long long now = nowMs();
    // Changes the local copy only. Both branches below have to call saveProfile, or the point
    // would not be spent.
    profile["checkinPoint"] = points - 1;
    profile["cumulativeCheckinCount"] = profile.value("cumulativeCheckinCount", 0LL) + 1;
    std::string msg;
    if (outcome == "code") {
        static const long long kDays[] = {1, 3, 7};
        // The remainder is 0, 1 or 2 and picks 1, 3 or 7 days.
        const long long days = kDays[m_drawRng() % 3];
        const std::string code = "VL-" + DevCrypto::randomHex(4);
        // Stored with status 0, meaning unused, and a period in seconds, so 7 days become 604800.
        // Membership does not grow here; that happens when the code is passed to redeemCode.
        m_db.exec(
            "INSERT INTO redeem_codes(code, period, status, create_user, owner_user, log_time, remark) "
            "VALUES(?,?,?,?,?,?,?)",
            {code, days * kDaySeconds, 0, 0, *uid, now, "Draw reward"});
        saveProfile(*uid, profile);
        msg = "You won a " + std::to_string(days) + "-day redeem code";
    } else {
        // The remainder runs from 0 to 17, giving 10 to 180 minutes in steps of ten. A remainder
        // of 5, for example, gives 10 + 50 = 60 minutes.
        const long long minutes = 10 + static_cast<long long>(m_drawRng() % 18) * 10;
        profile["cumulativeCheckinReward"] = profile.value("cumulativeCheckinReward", 0LL) + minutes;
        // Saved before extendMembership, which is given only the user id and not this copy. Saving
        // the copy afterwards could put back the expiry time read at the start and lose the
        // minutes won.
        saveProfile(*uid, profile);
        // Minutes are converted here because extendMembership takes seconds; the check-in row
        // below keeps minutes.
        extendMembership(*uid, minutes * 60);
        m_db.exec("INSERT INTO checkins(user_id, reward_period, checkin_time, remark) VALUES(?,?,?,?)",
                  {*uid, minutes, now, "Daily draw"});
        msg = "You won " + std::to_string(minutes) + " minutes";
    }
    return reply(ok(nullptr, msg));
}

// ---- Invitations ---------------------------------------------------------------------------

void DevState::recordInvitation(long long inviteeId, long long inviterId) {
    // Drops self-invitations and unknown inviters silently: there is no return value, so a caller
    // that needs to report the problem must check beforehand, as refBinding does.
    if (inviterId == inviteeId || m_db.queryOne("SELECT id FROM users WHERE id = ?", {inviterId}).is_null()) {
        return;
    }
    m_db.exec(
        "INSERT INTO invitations(referrer_id, invitee_id, award, refer_period, refer_rate, shop_name, shopid, "
        "log_time, remark) VALUES(?,?,?,?,?,?,?,?,?)",
        {inviterId, inviteeId, kSignUpAward, "1", 0, "Sign-up", "", nowMs(), "Invitation reward"});
    // Uses the same constant as the award column above, so the time listed by affiliate matches
    // the time the inviter gained.
    extendMembership(inviterId, kSignUpAward);
}

CallResult DevState::affiliate(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    Json list = Json::array();
    for (const auto& row : m_db.query("SELECT * FROM invitations WHERE referrer_id = ? ORDER BY id DESC", {*uid})) {
        // Each row is seen from the inviter's side: referBy is the caller's own id, sent as text,
        // while userid is the account that was invited.
        list.push_back({{"award", row["award"]},
                        {"id", row["id"]},
                        {"logTime", row["log_time"]},
                        {"referBy", std::to_string(*uid)},
                        {"referPeriod", row["refer_period"]},
                        {"referRate", row["refer_rate"]},
                        {"remark", row["remark"]},
                        {"shopName", row["shop_name"]},
                        {"shopid", row["shopid"]},
                        {"userid", row["invitee_id"]}});
    }
    return reply(ok(list));
}

// Links an inviter to an existing account, once. Both sides gain: the caller gets three days here,
// and recordInvitation gives the inviter one day and writes the row that affiliate lists.
CallResult DevState::refBinding(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    const std::string code = str(p, "referby");
    const long long inviter = std::atoll(code.c_str());
    // The digit test is needed because atoll stops at the first other character: "12abc" would
    // otherwise be taken as user 12. The database is asked last, after the cheap tests have
    // passed.
    if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos || inviter == *uid
        || m_db.queryOne("SELECT id FROM users WHERE id = ?", {inviter}).is_null()) {
        return reply(fail(400, "Invalid invitation code"));
    }
    Json profile = profileOf(*uid);
    // A missing or zero referBy means no inviter yet. This check keeps an account from collecting
    // the three days again with a second code.
    if (profile.value("referBy", 0LL) != 0) {
        return reply(fail(400, "An inviter is already linked"));
    }
    profile["referBy"] = inviter;
    // Written before extendMembership for the same reason as in checkInBox: a later save of this
    // copy could undo the extension.
    saveProfile(*uid, profile);
    extendMembership(*uid, 3 * kDaySeconds);
    recordInvitation(*uid, inviter);
    return reply(ok());
}

// ---- Lottery -------------------------------------------------------------------------------

long long DevState::lotteryPool(long long lotteryId) {
    // An unknown lottery has a pool of 0 instead of being an error.
    const Json row = m_db.queryOne("SELECT award FROM lotteries WHERE id = ?", {lotteryId});
    if (row.is_null()) {
        return 0;
    }
    // Bets are counted on each call and the stored award stays at its starting value, so the pool
    // has no running total that could drift.
    const long long bets = m_db.queryOne("SELECT COUNT(*) AS n FROM lottery_bets WHERE lottery_id = ?", {lotteryId})["n"];
    // In seconds. A weekly draw starts at 604800; three bets add 3 * 86400, giving 864000, which
    // is ten days.
    return row["award"].get<long long>() + bets * kBetSeconds;
}

// Closes the draws whose time has come, then makes sure one is open. It runs when a lottery call
// or control comes in, so a draw may be settled later than its drawing_time, and callers run it
// before they read or change lottery data.
void DevState::settleLottery() {
    const long long now = nowMs();
    for (const auto& row : m_db.query("SELECT id FROM lotteries WHERE status = 0 AND drawing_time <= ?", {now})) {
        const long long id = row["id"].get<long long>();
        // The fixed order by id matters: with a seeded generator the same bets then lead to the
        // same winner.
        const auto bets = m_db.query("SELECT user_id FROM lottery_bets WHERE lottery_id = ? ORDER BY id", {id});
        // Stays 0 when nobody took part; the draw is still closed, and its pool goes to no one.
        long long winner = 0;
        if (!bets.empty()) {
            // Every bet is one ticket.
            winner = bets[m_drawRng() % bets.size()]["user_id"].get<long long>();
            // The winner receives the whole pool, starting award included. With five bets, a user
            // who placed two of them wins with a chance of two in five.
            extendMembership(winner, lotteryPool(id));
        }
        // Status 1 takes the draw out of the query above, so a pool is paid out once.
        m_db.exec("UPDATE lotteries SET status = 1, winner = ? WHERE id = ?", {winner, id});
    }
    // Runs after the loop, so closing the last open draw opens its successor in the same call.
    if (m_db.queryOne("SELECT id FROM lotteries WHERE status = 0").is_null()) {
        // COALESCE makes the first id 1 when the table is empty.
        const long long next = m_db.queryOne("SELECT COALESCE(MAX(id), 0) + 1 AS n FROM lotteries")["n"];
        m_db.exec(
            "INSERT INTO lotteries(id, award, drawing_time, log_time, remark, status, winner) VALUES(?,?,?,?,?,?,?)",
            {next, 7 * kDaySeconds, now + 7 * kDayMs, now, "Weekly draw", 0, 0});
    }
}

CallResult DevState::getLastLottery(const Json&, const CallContext&) {
    // Settling first closes an overdue draw and opens the next, so the query below finds a draw
    // that still takes bets.
    settleLottery();
    const Json row = m_db.queryOne("SELECT * FROM lotteries WHERE status = 0 ORDER BY id DESC LIMIT 1");
    if (row.is_null()) {
        return reply(ok(nullptr));
    }
    // Sends the current pool, bets included, and not the award column of the row.
    return reply(ok(Json{{"award", lotteryPool(row["id"])},
                         {"drawingTime", row["drawing_time"]},
                         {"id", row["id"]},
                         {"logTime", row["log_time"]},
                         {"remark", row["remark"]},
                         {"status", row["status"]},
                         {"userid", 0}}));
}

CallResult DevState::getMyLottery(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    settleLottery();
    Json list = Json::array();
    // One row per bet, so a user who bet twice on a draw sees it twice. The winner and status
    // columns come from the draw, not from the bet.
    for (const auto& row : m_db.query("SELECT b.*, l.drawing_time, l.winner, l.status FROM lottery_bets b "
                                      "JOIN lotteries l ON l.id = b.lottery_id WHERE b.user_id = ? ORDER BY b.id DESC",
                                      {*uid})) {
        // The award is the pool of the whole draw, not this bet's share. Status goes out as a
        // boolean here, true once the draw has closed, whereas getLastLottery sends the number.
        list.push_back({{"drawingTime", row["drawing_time"]},
                        {"amount", row["amount"]},
                        {"winner", row["winner"]},
                        {"award", lotteryPool(row["lottery_id"])},
                        {"id", row["id"]},
                        {"userid", *uid},
                        {"lotteryId", row["lottery_id"]},
                        {"logTime", row["log_time"]},
                        {"status", row["status"].get<long long>() != 0}});
    }
    return reply(ok(list));
}

CallResult DevState::joinLottery(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    // Comes before the status check so that a draw whose time has passed is refused as closed and
    // takes no late bet.
    settleLottery();
    const long long id = std::atoll(str(p, "lotteryid").c_str());
    const Json draw = m_db.queryOne("SELECT id, status FROM lotteries WHERE id = ?", {id});
    if (draw.is_null()) {
        return reply(fail(400, "No such draw"));
    }
    if (draw["status"].get<long long>() != 0) {
        return reply(fail(400, "This draw has closed"));
    }
    Json profile = profileOf(*uid);
    const long long now = nowMs();
    // Exactly three days left is enough. A profile without expireTime counts as long expired and
    // is refused here, which is why the next step can read the field directly.
    if (profile.value("expireTime", 0LL) - now < 3 * kDayMs) {
        return reply(fail(400, "Only members with 3+ days can participate"));
    }
    // Takes the day from the player in milliseconds; lotteryPool adds the same day in seconds for
    // the row inserted below. A member with exactly three days left has two afterwards and cannot
    // bet again until the membership grows.
    profile["expireTime"] = profile["expireTime"].get<long long>() - kBetSeconds * 1000;
    saveProfile(*uid, profile);
    m_db.exec("INSERT INTO lottery_bets(lottery_id, user_id, amount, log_time) VALUES(?,?,?,?)",
              {id, *uid, 1, now});
    return reply(ok());
}

// ---- Controls ------------------------------------------------------------------------------

std::optional<Json> DevState::rewardsControl(const std::string& what, const std::string& method, const Json& body) {
    // An empty optional means the control is not handled here, while an object with "error" means
    // it was recognised but its input was refused.
    if (method != "POST" || !body.is_object()) {
        return std::nullopt;
    }
    // Held for the rest of the call. settleLottery takes no lock of its own, so it can be called
    // from here.
    std::lock_guard lock(m_mutex);
    if (what == "draw") {
        // "seed" and "next" are independent: a request may carry either or both, and the seed is
        // applied first.
        if (body.contains("seed")) {
            if (!body["seed"].is_number_integer()) {
                return Json{{"error", "seed must be an integer"}};
            }
            m_drawSeed = body["seed"].get<unsigned>();
            m_drawRng.seed(m_drawSeed);
        }
        if (body.contains("next")) {
            const Json& next = body["next"];
            // Null ends the forced outcome and hands the choice back to the generator.
            if (next.is_null()) {
                m_nextDraw.reset();
            } else if (next == "time" || next == "code" || next == "refuse") {
                m_nextDraw = next.get<std::string>();
            } else {
                return Json{{"error", "next is time, code, refuse or null"}};
            }
        }
        return Json{{"ok", true}};
    }
    if (what == "lottery") {
        if (!body.value("end", false)) {
            return Json{{"error", "expected {\"end\": true}"}};
        }
        // The id is remembered before settling, because settleLottery opens a new draw and a later
        // search for the open one would find that instead.
        const Json open = m_db.queryOne("SELECT id FROM lotteries WHERE status = 0 ORDER BY id DESC LIMIT 1");
        if (open.is_null()) {
            // With nothing open there is no winner to report, but this call still opens a fresh
            // draw.
            settleLottery();
            return Json{{"ok", true}, {"lotteryId", nullptr}, {"winner", 0}};
        }
        // Moving the drawing time to now makes the draw due, so it ends through the same path as
        // one that ran its full week.
        m_db.exec("UPDATE lotteries SET drawing_time = ? WHERE id = ?", {nowMs(), open["id"]});
        settleLottery();
        // Read again after settling to pick up the winner, which is 0 when there were no bets.
        const Json done = m_db.queryOne("SELECT id, winner FROM lotteries WHERE id = ?", {open["id"]});
        return Json{{"ok", true}, {"lotteryId", done["id"]}, {"winner", done["winner"]}};
    }
    if (what == "announcement") {
        const std::string title = body.value("title", std::string());
        if (title.empty()) {
            return Json{{"error", "title is required"}};
        }
        const long long id = m_db.queryOne("SELECT COALESCE(MAX(id), 0) + 1 AS n FROM announcements")["n"];
        // Subtitle and content are optional and stored as empty strings when absent. There is no
        // read row for the new id yet, so it shows as unread.
        m_db.exec("INSERT INTO announcements(id, title, subtitle, new_content, log_time) VALUES(?,?,?,?,?)",
                  {id, title, body.value("subtitle", std::string()), body.value("content", std::string()), nowMs()});
        return Json{{"ok", true}, {"id", id}};
    }
    return std::nullopt;
}

// Restores a fixed seed, so the draws after each reset follow the same sequence. Only the
// generator and the forced outcome are touched; check-ins, bets and lotteries stay in the
// database.
void DevState::resetRewards() {
    std::lock_guard lock(m_mutex);
    m_drawSeed = 7;
    m_drawRng.seed(m_drawSeed);
    m_nextDraw.reset();
}

}  // namespace devserver
