// The stand-in service's commerce: plans, discount codes, purchases that wait for the
// browser's payment page, orders, redeem codes and membership perks.

#include "dev_state.h"

#include "dev_crypto.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <sstream>

namespace devserver {

namespace {

// Milliseconds, used for timestamps and expiry times. Plan and code periods are in seconds.
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A value that is missing or not a string reads as empty. A shopid sent as a number therefore
// matches no plan, even though idText accepts numeric ids in the catalogue itself.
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

// Group 1 is Standard, 2 is Lite; "period" is what a purchase adds, in seconds.
const Json kPlans = Json::parse(R"([
  {"id": 11, "name": "Monthly", "productDescription": "All nodes,3 devices,No logs", "price": 9.99, "connector": 3, "originalPrice": 12.99, "promoDiscount": 23, "shopGroup": 1, "period": 2592000},
  {"id": 12, "name": "Quarterly", "productDescription": "All nodes,3 devices,No logs", "price": 24.99, "connector": 3, "originalPrice": 38.97, "promoDiscount": 36, "shopGroup": 1, "period": 7776000},
  {"id": 13, "name": "Yearly", "productDescription": "All nodes,5 devices,No logs", "price": 79.99, "connector": 5, "originalPrice": 155.88, "promoDiscount": 49, "shopGroup": 1, "period": 31536000},
  {"id": 21, "name": "Lite Monthly", "productDescription": "Basic nodes,1 device", "price": 4.99, "connector": 1, "originalPrice": 5.99, "promoDiscount": 17, "shopGroup": 2, "period": 2592000},
  {"id": 22, "name": "Lite Yearly", "productDescription": "Basic nodes,1 device", "price": 39.99, "connector": 1, "originalPrice": 71.88, "promoDiscount": 44, "shopGroup": 2, "period": 31536000}
])");

// Brings catalogue ids to one form for comparison, since tests can replace the plans: the number
// 11 and the string "11" both become "11".
std::string idText(const Json& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer()) return std::to_string(id.get<long long>());
    return id.dump();
}

std::string html(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body><h1>" + title + "</h1>" + body + "</body></html>";
}

// Order ids are made here ("VL" + digits); anything else is not echoed into a page.
bool plainId(const std::string& s) {
    // Refuses empty ids and caps the length, so an arbitrary long query value goes no further.
    if (s.empty() || s.size() > 40) return false;
    for (char c : s) {
        // The cast is required: isalnum is undefined for negative values, which a plain char can
        // hold for non-ASCII bytes.
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Fixed notation with two decimals, so 5 prints as 5.00 and not as 5.
std::string money(double v) {
    std::ostringstream o;
    o.setf(std::ios::fixed);
    o.precision(2);
    o << v;
    return o.str();
}

}  // namespace

void DevState::createShopSchema() {
    // Can be run on an existing database without losing payments. A null paid_at marks a payment
    // as open; settlePayment fills it in, and both payment pages test it.
    m_db.script(R"(
CREATE TABLE IF NOT EXISTS payments(orderid TEXT PRIMARY KEY, user_id INTEGER NOT NULL, shop_id TEXT,
  shop_name TEXT, shop_group INTEGER, period INTEGER, amount REAL, gateway TEXT, coupon TEXT, created INTEGER,
  paid_at INTEGER);
)");
}

Json DevState::plans() {
    // An unset override means the built-in catalogue. An override holding JSON null still counts
    // as set and is returned as null, so tests can try the client without a plan list.
    return m_plans ? *m_plans : kPlans;
}

Json DevState::displayConfigWithOverrides(Json base) {
    // Uses m_shopMutex and not m_mutex, because settlePayment calls this while it already holds
    // m_mutex.
    std::lock_guard lock(m_shopMutex);
    for (const auto& [k, v] : m_displayOverrides.items()) base[k] = v;
    return base;
}

// Returns an empty optional when the control or method is not one of those below; refused input
// gives an object with "error".
std::optional<Json> DevState::shopControl(const std::string& what, const std::string& method, const Json& body) {
    if (what == "display" && method == "POST") {
        if (!body.is_object()) return Json{{"error", "expected an object"}};
        std::lock_guard lock(m_shopMutex);
        // Adds to earlier overrides, and a repeated key takes the newer value. resetShop is what
        // empties them.
        for (const auto& [k, v] : body.items()) m_displayOverrides[k] = v;
        return Json{{"ok", true}};
    }
    if (what == "plans" && method == "POST") {
        std::lock_guard lock(m_mutex);
        // A body without "plans" stores null, which differs from DELETE: null replaces the
        // catalogue with nothing, while DELETE brings the built-in one back.
        m_plans = body.contains("plans") ? body["plans"] : Json();
        return Json{{"ok", true}};
    }
    if (what == "plans" && method == "DELETE") {
        std::lock_guard lock(m_mutex);
        m_plans.reset();
        return Json{{"ok", true}};
    }
    return std::nullopt;
}

void DevState::resetShop() {
    {
        // The inner block releases m_shopMutex before m_mutex is taken. settlePayment takes them
        // in the order m_mutex, then m_shopMutex, so holding both here in the opposite order could
        // deadlock.
        std::lock_guard lock(m_shopMutex);
        m_displayOverrides = Json::object();
    }
    std::lock_guard lock(m_mutex);
    m_plans.reset();
}

// ---- Catalogue --------------------------------------------------------------------------

CallResult DevState::shop(const Json&, const CallContext&) {
    return reply(ok(plans()));
}

// Whether a code fits a plan does not depend on who asks, so a signed-out shopper may check
// one; paying needs a session.
CallResult DevState::coupon(const Json& p, const CallContext&) {
    // Code and plan must match in one row, so a code that is valid for one plan is refused for
    // another.
    const Json row =
        m_db.queryOne("SELECT * FROM coupons WHERE coupon = ? AND shopid = ?", {str(p, "coupon"), str(p, "shopid")});
    if (row.is_null()) {
        return reply(fail(400, "This discount code does not apply to the plan", 1008));
    }
    const long long now = nowMs();
    constexpr long long kDay = 24LL * 3600 * 1000;
    // Only the code, discount, texts and ids come from the table. The validity window is computed
    // at each call, from one day ago to 30 days ahead, so the answer always shows a code that is
    // in force.
    return reply(ok(Json{{"coupon", row["coupon"]},
                         {"discount", row["discount"]},
                         {"enable", 1},
                         {"endTime", now + 30 * kDay},
                         {"id", row["id"]},
                         {"name", row["name"]},
                         {"remark", row["remark"]},
                         {"shopid", row["shopid"]},
                         {"startTime", now - kDay},
                         {"stocks", 100}}));
}

// A purchase only opens a payment: the membership grows when the payment page is paid.
CallResult DevState::purchase(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    const std::string shopid = str(p, "shopid");
    const std::string gateway = str(p, "gateway");
    // Checked before the plan is looked up, so an unknown gateway gets this message even when the
    // plan is wrong as well.
    if (gateway != "alipay" && gateway != "wechatpay" && gateway != "unionpay") {
        return reply(fail(400, "Unsupported payment method"));
    }
    // Stays null when no plan matches, which the check after the loop relies on.
    Json product;
    const Json list = plans();
    if (list.is_array()) {
        for (const auto& item : list) {
            // The scan does not stop at a match, so if a replaced catalogue repeats an id, the
            // last entry counts. Entries that are not objects or have no id are skipped.
            if (item.is_object() && item.contains("id") && idText(item["id"]) == shopid) product = item;
        }
    }
    // Also covers a plan without a numeric price, which a replaced catalogue may contain, so that
    // reading the price as a double below cannot throw.
    if (product.is_null() || !product.value("price", Json()).is_number()) {
        return reply(fail(400, "Invalid product"));
    }
    double amount = product["price"].get<double>();
    const std::string couponCode = str(p, "coupon");
    if (!couponCode.empty()) {
        // Looked up again because the earlier coupon call leaves nothing behind that this purchase
        // could use.
        const Json c =
            m_db.queryOne("SELECT discount FROM coupons WHERE coupon = ? AND shopid = ?", {couponCode, shopid});
        if (c.is_null()) {
            return reply(fail(400, "This discount code does not apply to the plan", 1008));
        }
        // The discount is a percentage taken off. Multiplying by the remaining percentage gives
        // the price in cents, which is rounded before dividing: 9.99 at 20 off is 799.2, rounded
        // to 799, so 7.99.
        amount = std::round(amount * (100 - c["discount"].get<long long>())) / 100.0;
    }
    // Letters and digits only, as plainId demands; another character here would make the payment
    // page answer 404. The random part separates purchases made in the same millisecond.
    const std::string orderid = "VL" + std::to_string(nowMs()) + DevCrypto::randomHex(2);
    // Copies the name, group, period and price into the payment, so replacing the plans before it
    // is paid does not change what was bought. A plan without a group counts as Standard, and one
    // without a period as 30 days.
    m_db.exec(
        "INSERT INTO payments(orderid, user_id, shop_id, shop_name, shop_group, period, amount, gateway, coupon, "
        "created, paid_at) VALUES(?,?,?,?,?,?,?,?,?,?,NULL)",
        {orderid, *uid, shopid, product.value("name", std::string()), product.value("shopGroup", 1LL),
         product.value("period", 30LL * 86400), amount, gateway, couponCode, nowMs()});
    return reply(ok(Json{{"gateway_link", ctx.origin + "/pay?order=" + orderid}}));
}

CallResult DevState::order(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    Json list = Json::array();
    // Reads orders, not payments: settlePayment adds the row once the payment goes through, so a
    // purchase still waiting on its page is not listed.
    for (const auto& row : m_db.query("SELECT * FROM orders WHERE user_id = ? ORDER BY id DESC", {*uid})) {
        list.push_back({{"amount", row["amount"]},
                        {"orderid", row["orderid"]},
                        {"id", row["id"]},
                        {"logTime", row["log_time"]},
                        {"shopName", row["shop_name"]}});
    }
    return reply(ok(list));
}

std::pair<int, std::string> DevState::paymentPage(const std::string& orderid) {
    std::lock_guard lock(m_mutex);
    // An id that fails plainId skips the query and gets the same 404 as an unknown one. Past this
    // point the id holds only letters and digits and can be placed in the page and the form's
    // address.
    const Json row = plainId(orderid) ? m_db.queryOne("SELECT * FROM payments WHERE orderid = ?", {orderid}) : Json();
    if (row.is_null()) {
        return {404, html("Payment not found", "<p>There is no such payment.</p>")};
    }
    const std::string summary = "<p>Order " + orderid + ": " + row["shop_name"].get<std::string>() + ", $" +
                                money(row["amount"].get<double>()) + " by " + row["gateway"].get<std::string>() +
                                "</p>";
    // A paid order shows its summary without the form, so the button is gone when the page is
    // reloaded.
    if (!row["paid_at"].is_null()) {
        return {200, html("Already paid", summary)};
    }
    // Showing the page changes nothing; the membership is extended when the form is posted and
    // settlePayment runs.
    return {200, html("Velunar payment",
                      summary + "<form method=\"post\" action=\"/pay/confirm?order=" + orderid +
                          "\"><button type=\"submit\">Pay</button></form>")};
}

std::pair<int, std::string> DevState::settlePayment(const std::string& orderid) {
    // Held from the paid_at check to the extension, so when the button is pressed twice the second
    // request waits, finds the payment paid and does not extend the membership again.
    std::lock_guard lock(m_mutex);
    const Json row = plainId(orderid) ? m_db.queryOne("SELECT * FROM payments WHERE orderid = ?", {orderid}) : Json();
    if (row.is_null()) {
        return {404, html("Payment not found", "<p>There is no such payment.</p>")};
    }
    if (!row["paid_at"].is_null()) {
        return {200, html("Already paid", "<p>This order was paid before; nothing was charged.</p>")};
    }
    const long long now = nowMs();
    const long long uid = row["user_id"].get<long long>();
    // The order row below reuses the same timestamp, so the payment and its order carry the same
    // time.
    m_db.exec("UPDATE payments SET paid_at = ? WHERE orderid = ?", {now, orderid});
    m_db.exec(
        "INSERT INTO orders(user_id, orderid, shop_id, shop_name, amount, gateway, coupon, log_time) "
        "VALUES(?,?,?,?,?,?,?,?)",
        {uid, orderid, row["shop_id"], row["shop_name"], row["amount"], row["gateway"], row["coupon"], now});

    // Lite time left when upgrading to Standard converts at the display configuration's ratio.
    Json profile = profileOf(uid);
    const std::string group = profile.value("nodeGroup", std::string());
    const long long planGroup = row["shop_group"].get<long long>();
    // The plan's group is a number in the payment row, but the profile keeps its group as text.
    if (planGroup == 1 && group == "2") {
        double ratio = 1;
        const Json config = displayConfigWithOverrides(Json{{"basicStandardPeriodRatio", "1"}});
        try {
            // The ratio is expected as text. Text that does not start with a number, or an
            // override of another type, throws, and the catch keeps the ratio at 1, so the time is
            // carried over unchanged.
            ratio = std::stod(config.value("basicStandardPeriodRatio", std::string("1")));
        } catch (...) {}
        const long long expire = profile.value("expireTime", 0LL);
        // An expired membership counts as zero time left; without the max a negative rest would
        // pull the new expiry into the past.
        const long long left = std::max(0LL, expire - now);
        // Only the remaining time is scaled. With 10 days left and a ratio of 0.5, the expiry
        // moves to 5 days from now, and a Monthly plan then adds 30 for a total of 35.
        profile["expireTime"] = now + static_cast<long long>(static_cast<double>(left) * ratio);
        profile["nodeGroup"] = "1";
        // Must be saved before extendMembership runs below, so that the bought period is added to
        // the converted expiry.
        saveProfile(uid, profile);
    } else if (planGroup == 2 && group != "1") {
        // Reached only when the member is not on Standard. A Standard member who buys Lite stays
        // in group "1" and just gains the time.
        profile["nodeGroup"] = "2";
        saveProfile(uid, profile);
    }
    // Applies to each purchase, whichever branch ran above. The period is in seconds, as copied
    // from the plan.
    extendMembership(uid, row["period"].get<long long>());
    return {200, html("Payment received", "<p>Thank you. Your membership has been extended.</p>")};
}

CallResult DevState::redeemList(const Json&, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    Json list = Json::array();
    // Selects by who redeemed the code, not by who owns it, so a code that was won but not used
    // yet is missing here and appears in cdKeyInRewardQuery.
    for (const auto& row : m_db.query("SELECT * FROM redeem_codes WHERE redeem_user = ? ORDER BY id DESC", {*uid})) {
        // The period is sent in seconds as stored, while cdKeyInRewardQuery sends hours for the
        // same column.
        list.push_back({{"code", row["code"]},
                        {"createUser", row["create_user"]},
                        {"id", row["id"]},
                        {"logTime", row["log_time"]},
                        {"period", row["period"]},
                        {"redeemUser", row["redeem_user"]},
                        {"remark", row["remark"]},
                        {"status", row["status"]}});
    }
    return reply(ok(list));
}

CallResult DevState::redeemCode(const Json& p, const CallContext& ctx) {
    auto uid = userForToken(ctx.token);
    if (!uid) {
        return unauthorized();
    }
    const std::string code = str(p, "redeem_code");
    if (code.empty()) {
        return reply(fail(400, "Please enter a redeem code", 1005));
    }
    // Looked up by the code alone: the owner is not compared, so a code won in a draw can be
    // redeemed by another account.
    const Json row = m_db.queryOne("SELECT * FROM redeem_codes WHERE code = ?", {code});
    if (row.is_null()) {
        return reply(fail(400, "Invalid redeem code", 1006));
    }
    // Any status other than 0 means used, so a code extends one membership once.
    if (row["status"].get<long long>() != 0) {
        return reply(fail(400, "This code has already been used", 1007));
    }
    // Marks the code before the time is granted. log_time is overwritten with the moment of
    // redemption, so the time the code was won is no longer kept.
    m_db.exec("UPDATE redeem_codes SET status = 1, redeem_user = ?, log_time = ? WHERE id = ?",
              {*uid, nowMs(), row["id"]});
    extendMembership(*uid, row["period"].get<long long>());
    return reply(ok());
}

// Partner accounts included in the membership; their pictures ship with the client as
// "benefits_<name in lower case>.png".
CallResult DevState::benefits(const Json&, const CallContext& ctx) {
    // The token only has to belong to some user. The account is not used further, so each
    // signed-in caller gets the same list, whatever their plan or expiry.
    if (!userForToken(ctx.token)) {
        return unauthorized();
    }
    Json content = Json::array();
    content.push_back({{"name", "Streamly"},
                       {"url", ctx.origin + "/perks/streamly"},
                       {"image", ""},
                       {"username", "velunar-member-01"},
                       {"password", "Stream-2024"},
                       {"pin", "4071"}});
    content.push_back({{"name", "Tunebox"},
                       {"url", ctx.origin + "/perks/tunebox"},
                       {"image", ""},
                       {"username", "velunar.music"},
                       {"password", "Tune-5521"},
                       {"pin", ""}});
    // The list is wrapped in a "content" object here, whereas userBenefits returns a bare list.
    return reply(ok(Json{{"content", content}}));
}

CallResult DevState::userBenefits(const Json&, const CallContext& ctx) {
    if (!userForToken(ctx.token)) {
        return unauthorized();
    }
    Json list = Json::array();
    // Carries the same kind of data as benefits under other names: websiteLink for url and
    // logoLink for image. The two shapes have to be kept apart when entries are copied from one to
    // the other.
    list.push_back({{"name", "CloudVault"},
                    {"websiteLink", ctx.origin + "/perks/cloudvault"},
                    {"logoLink", ""},
                    {"username", "new-member@velunar.test"},
                    {"password", "Vault-8830"},
                    {"pin", "1290"}});
    list.push_back({{"name", "Streamly"},
                    {"websiteLink", ctx.origin + "/perks/streamly"},
                    {"logoLink", ""},
                    {"username", "velunar-member-02"},
                    {"password", "Stream-7731"},
                    {"pin", "5518"}});
    return reply(ok(list));
}

}  // namespace devserver
