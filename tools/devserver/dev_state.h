#pragma once
// The stand-in service's data and the behaviour of every catalogue call, on a small SQLite
// state (users, devices, nodes, orders, codes, announcements, check-ins, invitations, lottery).

#include "dev_db.h"

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>
#include <string>
#include <utility>

namespace devserver {

struct CallContext {
    std::string token;     // "Authorization" header
    std::string deviceId;  // identity headers
    std::string model;
    std::string systemVersion;
    std::string origin;  // this server's own origin, for links it hands out
    std::string webOrigin;  // where a browser reaches its pages (https when it has a listener for that)
};

struct CallResult {
    int httpStatus = 200;
    Json body;
    std::optional<std::string> pragma;  // a token handed out in the "pragma" header
};

class DevState final {
public:
    explicit DevState(const std::string& dbPath);

    // A call of the catalogue with its decrypted parameters; nullopt for an unknown path.
    std::optional<CallResult> call(const std::string& path, const Json& params, const CallContext& ctx);

    // Test and demo controls.
    bool patchUser(const std::string& username, const Json& profile);
    // A session token for the user, as the web sign-up page hands it to the client's deep link.
    std::optional<std::string> issueToken(const std::string& username);
    std::vector<Json> codesFor(const std::string& target);
    Json nodes();

    // ---- More page: display-configuration switches and the support chat page ----
    // Merges switches over the display configuration ("jointTransactionEnable", ...); a
    // null value sends the key as null. Cleared by resetDisplayConfig().
    void patchDisplayConfig(const Json& switches);
    void resetDisplayConfig();
    // The chat service's embed page for the query the client opened it with: status, HTML.
    static std::pair<int, std::string> chatEmbedPage(const std::vector<std::pair<std::string, std::string>>& query);
    // ---- end More page ----
    // ---- Web registration (dev_state_login.cpp) ----
    struct WebPage {
        int status = 200;
        std::string html;      // the page, when there is one
        std::string location;  // the redirect, when the account was made
    };
    // The registration page the client's "Create Account" opens; query holds what the link
    // carried (from, platform, deviceId, model, appVersion), kept as hidden form fields.
    WebPage registerPage(const std::map<std::string, std::string>& query, const std::string& error = {});
    // The form posted back: makes the account, signs it in on the device the link named and
    // redirects to the client's deep link with the session token.
    WebPage webRegister(const std::map<std::string, std::string>& form, const std::string& origin);
    // ---- end web registration ----

    static Json ok(const Json& data = nullptr, const std::string& msg = "success");
    static Json fail(int code, const std::string& msg, int errorCode = 0);

private:
    using Handler = CallResult (DevState::*)(const Json&, const CallContext&);

    void createSchema();
    void seed();
    long long createUser(const std::string& username, const std::string& email, const std::string& phone,
                         const std::string& password, const Json& profile);
    std::optional<long long> userForToken(const std::string& token);
    Json userInfo(long long userId);
    CallResult signIn(long long userId, const CallContext& ctx);
    bool checkPassword(long long userId, const std::string& password);
    void setPassword(long long userId, const std::string& password);
    std::string newCode(const std::string& kind, const std::string& target);
    bool takeCode(const std::string& kind, const std::string& target, const std::string& code);
    void extendMembership(long long userId, long long seconds);
    Json profileOf(long long userId);
    void saveProfile(long long userId, const Json& profile);

    // Catalogue
    CallResult loginTypeUsername(const Json& p, const CallContext& ctx);
    CallResult loginTypeNormal(const Json& p, const CallContext& ctx);
    CallResult smsUser(const Json& p, const CallContext& ctx);
    CallResult smsCode(const Json& p, const CallContext& ctx);
    CallResult emailCodeRegister(const Json& p, const CallContext& ctx);
    CallResult registerTypeUsername(const Json& p, const CallContext& ctx);
    CallResult registerTypeNormal(const Json& p, const CallContext& ctx);
    CallResult emailCodeResetPwd(const Json& p, const CallContext& ctx);
    CallResult resetPwd(const Json& p, const CallContext& ctx);
    CallResult userUpdatePassword(const Json& p, const CallContext& ctx);
    CallResult userUpdateUsername(const Json& p, const CallContext& ctx);
    CallResult userUpdateByEmail(const Json& p, const CallContext& ctx);
    CallResult userUpdateByPhone(const Json& p, const CallContext& ctx);
    CallResult userDelete(const Json& p, const CallContext& ctx);
    CallResult getDeviceList(const Json& p, const CallContext& ctx);
    CallResult unbindDevice(const Json& p, const CallContext& ctx);
    CallResult userInfoCall(const Json& p, const CallContext& ctx);
    CallResult displayConfig(const Json& p, const CallContext& ctx);
    CallResult clientConfig(const Json& p, const CallContext& ctx);
    CallResult nodeList(const Json& p, const CallContext& ctx);
    CallResult freeTrialTime(const Json& p, const CallContext& ctx);
    CallResult announcement(const Json& p, const CallContext& ctx);
    CallResult announcementDetail(const Json& p, const CallContext& ctx);
    CallResult announcementRead(const Json& p, const CallContext& ctx);
    CallResult checkInRewardQuery(const Json& p, const CallContext& ctx);
    CallResult cdKeyInRewardQuery(const Json& p, const CallContext& ctx);
    CallResult checkInBox(const Json& p, const CallContext& ctx);
    CallResult affiliate(const Json& p, const CallContext& ctx);
    CallResult refBinding(const Json& p, const CallContext& ctx);
    CallResult getLastLottery(const Json& p, const CallContext& ctx);
    CallResult getMyLottery(const Json& p, const CallContext& ctx);
    CallResult joinLottery(const Json& p, const CallContext& ctx);
    CallResult benefits(const Json& p, const CallContext& ctx);
    CallResult userBenefits(const Json& p, const CallContext& ctx);
    CallResult redeemList(const Json& p, const CallContext& ctx);
    CallResult redeemCode(const Json& p, const CallContext& ctx);
    CallResult shop(const Json& p, const CallContext& ctx);
    CallResult coupon(const Json& p, const CallContext& ctx);
    CallResult purchase(const Json& p, const CallContext& ctx);
    CallResult order(const Json& p, const CallContext& ctx);

    // ---- More page ----
    // The website address points at this server; the switches go over the stored record.
    Json displayConfigWith(Json base, const CallContext& ctx) const;
    Json m_displaySwitches = Json::object();
    // ---- end More page ----
    // ---- Account area (dev_state_account.cpp) ----------------------------------------------
public:
    // Sets or clears a user's identities and "passwd" flag (see the identity control).
    bool setIdentity(const Json& body);

private:
    // The devices table's OS kind, added to older state files too.
    void createAccountSchema();
    // The demo account's other devices.
    void seedAccount();
    // ---- end of account area ---------------------------------------------------------------
    // ---- Shop: plans, discount codes, payment page, orders, redeem codes, perks ----------
    // (dev_state_shop.cpp)
public:
    // Controls under /__control/: "display" (POST) merges keys into the display
    // configuration (payment switches, plan ratio); "plans" (POST {"plans": any JSON})
    // replaces what the plan list answers, (DELETE) restores the built-in plans. nullopt
    // for any other control.
    std::optional<Json> shopControl(const std::string& what, const std::string& method, const Json& body);
    // Back to the built-in display configuration and plans.
    void resetShop();
    // The browser's payment page of an order, and its "paid" step, which credits the
    // membership once. HTTP status and HTML.
    std::pair<int, std::string> paymentPage(const std::string& orderid);
    std::pair<int, std::string> settlePayment(const std::string& orderid);

private:
    void createShopSchema();
    Json displayConfigWithOverrides(Json base);
    Json plans();
    std::mutex m_shopMutex;  // guards m_displayOverrides (read while m_mutex is held)
    Json m_displayOverrides = Json::object();
    std::optional<Json> m_plans;  // guarded by m_mutex
    // ---- end of shop -------------------------------------------------------------------
    // ---- Rewards: check-in draws, lottery, invitations, announcements ------------------
    // (dev_state_rewards.cpp)
public:
    // Controls under /__control/: "draw" (POST {"seed": n} reseeds the draw rule; {"next":
    // "time"|"code"|"refuse"} decides the following draws, {"next": null} hands them back to
    // the rule), "lottery" (POST {"end": true} ends the current period now: its winner is
    // drawn and credited, a new period opens), "announcement" (POST {"title", "subtitle",
    // "content"} publishes one now, answers {"id"}). nullopt for any other control.
    std::optional<Json> rewardsControl(const std::string& what, const std::string& method, const Json& body);
    // Back to the draw rule with its default seed.
    void resetRewards();

private:
    void seedAnnouncements();
    // A new account (or a late link) names its inviter: the inviter's history gains a record.
    void recordInvitation(long long inviteeId, long long inviterId);
    // Periods whose draw time has passed get their winner; a new period is opened.
    void settleLottery();
    long long lotteryPool(long long lotteryId);
    unsigned m_drawSeed = 7;               // guarded by m_mutex
    std::mt19937 m_drawRng{7};             // guarded by m_mutex
    std::optional<std::string> m_nextDraw;  // guarded by m_mutex
    // ---- end of rewards ----------------------------------------------------------------

    std::mutex m_mutex;
    Db m_db;
};

}  // namespace devserver
