/*
 * Builds a table that pairs each request function with the endpoint, the plain parameters and the
 * quiet flag expected of it. Building the table sends nothing: a test walks the entries, invokes
 * the stored call, waits for its task and compares what was sent with the entry. The same password
 * is used for the call and for its expected fields, so a test can pass a difficult one and the
 * expectations follow. A new request function needs an entry here to be covered by those walks.
 */
#pragma once
// Every call of RequestManager with the plain parameters it must send, for the tests that
// walk the whole catalogue.

#include "common_utils/network/endpoint.h"
#include "common_utils/network/request_manager.h"

#include <functional>
#include <vector>

using Call = std::function<QCoro::Task<ResResult>()>;

// One row of the table. The members are filled by position, so their order here has to match the
// braces in the list below, and a member added in the middle would shift the later ones.
struct CatalogueCase {
    // Plain text that labels the row, for instance in a failure message; nothing ties it to the
    // function actually called, so a rename has to be made in both places.
    const char* function;
    // Deferred on purpose: the request starts when this is invoked, and invoking it again sends
    // another one.
    Call call;
    QString path;
    // The order is part of the expectation and differs between similar calls: the phone login has
    // otp before countrycode, the mobile update has countrycode before otp.
    Json fields;  // expected plain parameters, in order
    // Stated for each call, as it does not follow from the subject: getLastLottery is quiet and
    // getMyLottery is not.
    bool quiet;
};

// Adds the pairs in the order given. A repeated key would keep its first position and take the
// last value.
inline Json obj(std::initializer_list<std::pair<const char*, Json>> list) {
    // Starting from an explicit object makes obj({}) an empty object; a default Json would be null
    // and would not equal a request without parameters.
    Json out = Json::object();
    for (const auto& [k, v] : list) {
        out[k] = v;
    }
    return out;
}

// Shows how each call treats a missing argument. The optional refer_by and coupon are expected as
// JSON null, while a missing email or code is expected as an empty string.
inline const QString kAbsent;  // a null QString: the caller gave nothing

// The whole catalogue; `pw` is the password every call that takes one is given.
inline std::vector<CatalogueCase> catalogueCases(const QString& pw = QStringLiteral("p")) {
    // The expected JSON takes standard strings, the calls take QString; both come from pw. With
    // the default "p", changePwd is called with "p2" and its entry expects "p2" as well, so a
    // mix-up with the plain password would show.
    const std::string p = pw.toStdString();
    using RM = RequestManager;
    const QString e = QStringLiteral("a@b.c");
    // The lambdas capture by copy, so the entries stay usable after this function returns and pw
    // and e are gone. Some expected fields have no matching argument because the request function
    // adds them itself: loginWithPhone gets a number and a code, yet country CN and countrycode 86
    // are expected too. The email registration expects country EN where the username registration
    // expects CN.
    return {
        {"usernameLogin", [=] { return RM::usernameLogin("u", pw); }, Endpoint::loginTypeUsername,
         obj({{"username", "u"}, {"password", p}}), false},
        {"loginWithEmail", [=] { return RM::loginWithEmail(e, pw); }, Endpoint::loginTypeNormal,
         obj({{"email", "a@b.c"}, {"password", p}}), false},
        {"loginWithPhone", [=] { return RM::loginWithPhone("139", "1234"); }, Endpoint::smsUser,
         obj({{"phonenumber", "139"}, {"otp", "1234"}, {"country", "CN"}, {"countrycode", "86"}}), false},
        {"sendPhoneCode", [=] { return RM::sendPhoneCode("139"); }, Endpoint::smsCode,
         obj({{"phonenumber", "139"}, {"countrycode", "86"}}), false},
        {"sendEmailRegisterCode", [=] { return RM::sendEmailRegisterCode(e); }, Endpoint::emailCodeRegister,
         obj({{"email", "a@b.c"}}), false},
        {"usernameReg", [=] { return RM::usernameReg("u", pw, kAbsent); }, Endpoint::registerTypeUsername,
         obj({{"username", "u"}, {"password", p}, {"refer_by", nullptr}, {"country", "CN"}}), false},
        {"emailRegister", [=] { return RM::emailRegister(e, pw, "c", "9"); }, Endpoint::registerTypeNormal,
         obj({{"email", "a@b.c"}, {"password", p}, {"code", "c"}, {"refer_by", "9"}, {"country", "EN"}}), false},
        {"sendEmailForgetCode", [=] { return RM::sendEmailForgetCode(kAbsent); }, Endpoint::emailCodeResetPwd,
         obj({{"email", ""}}), false},
        {"emailResetPwd", [=] { return RM::emailResetPwd(kAbsent, pw, kAbsent); }, Endpoint::resetPwd,
         obj({{"email", ""}, {"password", p}, {"code", ""}}), false},
        {"changePwd", [=] { return RM::changePwd(pw + "2"); }, Endpoint::userUpdatePassword,
         obj({{"password", p + "2"}}), false},
        {"updateUserName", [=] { return RM::updateUserName("n", pw); }, Endpoint::userUpdateUsername,
         obj({{"username", "n"}, {"password", p}}), false},
        {"updateEmail", [=] { return RM::updateEmail(e, "c"); }, Endpoint::userUpdateByEmail,
         obj({{"email", "a@b.c"}, {"code", "c"}}), false},
        {"updateMobile", [=] { return RM::updateMobile("139", "7"); }, Endpoint::userUpdateByPhone,
         obj({{"phonenumber", "139"}, {"countrycode", "86"}, {"otp", "7"}}), false},
        {"signOut", [=] { return RM::signOut(); }, Endpoint::userDelete, obj({}), false},
        {"getDeviceList", [=] { return RM::getDeviceList(); }, Endpoint::getDeviceList, obj({}), false},
        {"unbindDevice", [=] { return RM::unbindDevice("d1"); }, Endpoint::unbindDevice, obj({{"deviceId", "d1"}}),
         false},
        {"fetchSystemUserInfo", [=] { return RM::fetchSystemUserInfo(); }, Endpoint::userInfo, obj({{"lite", "1"}}),
         true},
        {"displayConfig", [=] { return RM::displayConfig(); }, Endpoint::displayConfig, obj({}), true},
        {"clientConfig", [=] { return RM::clientConfig(); }, Endpoint::clientConfig, obj({}), true},
        {"fetchNodeList", [=] { return RM::fetchNodeList(); }, Endpoint::node, obj({}), true},
        {"getFreeTrialTime", [=] { return RM::getFreeTrialTime(); }, Endpoint::freeTrialTime, obj({}), true},
        {"getAnnouncement", [=] { return RM::getAnnouncement(); }, Endpoint::announcement, obj({}), true},
        {"announcementDetail", [=] { return RM::announcementDetail("5"); }, Endpoint::announcementDetail,
         obj({{"announcement_id", "5"}}), false},
        {"readAnnouncement", [=] { return RM::readAnnouncement("5"); }, Endpoint::announcementRead,
         obj({{"announcement_id", "5"}}), false},
        {"checkInRewardQuery", [=] { return RM::checkInRewardQuery(); }, Endpoint::checkInRewardQuery, obj({}), true},
        {"cdKeyInRewardQuery", [=] { return RM::cdKeyInRewardQuery(); }, Endpoint::cdKeyInRewardQuery, obj({}), true},
        {"checkInBox", [=] { return RM::checkInBox(); }, Endpoint::checkInBox, obj({}), true},
        {"getLastLottery", [=] { return RM::getLastLottery(); }, Endpoint::getLastLottery, obj({}), true},
        {"getMyLottery", [=] { return RM::getMyLottery(); }, Endpoint::getMyLottery, obj({}), false},
        {"joinLotteryById", [=] { return RM::joinLotteryById("1"); }, Endpoint::joinLottery, obj({{"lotteryid", "1"}}),
         false},
        {"getInviteRecordList", [=] { return RM::getInviteRecordList(); }, Endpoint::affiliate, obj({}), true},
        {"referBinding", [=] { return RM::referBinding("77"); }, Endpoint::refBinding, obj({{"referby", "77"}}), false},
        {"paymentShop", [=] { return RM::paymentShop(); }, Endpoint::shop, obj({}), false},
        {"paymentCoupon", [=] { return RM::paymentCoupon("11", "SAVE10"); }, Endpoint::coupon,
         obj({{"shopid", "11"}, {"coupon", "SAVE10"}}), true},
        {"paymentPurchase", [=] { return RM::paymentPurchase("11", "alipay", kAbsent); }, Endpoint::purchase,
         obj({{"shopid", "11"}, {"gateway", "alipay"}, {"coupon", nullptr}}), false},
        {"paymentOrder", [=] { return RM::paymentOrder(); }, Endpoint::order, obj({}), false},
        {"memberBenefites", [=] { return RM::memberBenefites(); }, Endpoint::benefits, obj({}), false},
        {"newMemberBenefites", [=] { return RM::newMemberBenefites(); }, Endpoint::userBenefits, obj({}), false},
        {"redeemList", [=] { return RM::redeemList(); }, Endpoint::redeemList, obj({}), false},
        {"redeemCode", [=] { return RM::redeemCode("VL-1"); }, Endpoint::redeemCode, obj({{"redeem_code", "VL-1"}}),
         false},
    };
}
