/*
 * Each operation here becomes one POST to a path from Endpoint, sent through the shared HttpUtils
 * instance. A method turns its text arguments into JSON with text(), gathers them under the
 * backend's key names with fields(), and passes the result to call() or quiet(), which differ only
 * in the per-request options. The methods keep no state and do not look at the reply; the returned
 * task yields the ResResult for the caller to judge.
 */
#include "common_utils/network/request_manager.h"

#include "common_utils/network/endpoint.h"
#include "common_utils/network/http_utils.h"

#include <initializer_list>
#include <utility>

namespace {

// What a null QString becomes on the wire: JSON null, or the empty string "".
enum class Absent { Null, Empty };

// Only null counts as absent, not empty. text(QString()) gives null, text(QString(),
// Absent::Empty) gives "", and a non-null QString("") gives "" in both modes.
Json text(const QString& value, Absent absent = Absent::Null) {
    if (value.isNull()) {
        return absent == Absent::Empty ? Json("") : Json();
    }
    // toStdString() yields UTF-8, the encoding the JSON library expects in its strings.
    return Json(value.toStdString());
}

// Fields in the order given.
Json fields(std::initializer_list<std::pair<const char*, Json>> list) {
    // Starting from an object makes an empty list come out as {} and not as null.
    Json out = Json::object();
    for (const auto& [key, value] : list) {
        // A key listed twice keeps the last value.
        out[key] = value;
    }
    return out;
}

// Not a coroutine itself: it calls post() at once and hands its task back. Leaving data out passes
// nullopt, which means "no body given" and is distinct from an empty object or a JSON null.
QCoro::Task<ResResult> call(const QString& path, std::optional<Json> data = std::nullopt, bool quiet = false) {
    return HttpUtils::instance().post(path, std::move(data), quiet ? RequestManager::noLoadingExtra() : Json::object());
}

// Same request as call(), but marked to run without the loading overlay. Moving a method between
// the two changes what the user sees, not what is put in the body.
QCoro::Task<ResResult> quiet(const QString& path, std::optional<Json> data = std::nullopt) {
    return call(path, std::move(data), true);
}

}  // namespace

// The doubled braces matter: the JSON library reads a list of string-keyed pairs as an object, so
// this is {"no-loading": true}, not an array.
Json RequestManager::noLoadingExtra() {
    return Json{{"no-loading", true}};
}

QCoro::Task<ResResult> RequestManager::usernameLogin(QString username, QString password) {
    return call(Endpoint::loginTypeUsername, fields({{"username", text(username)}, {"password", text(password)}}));
}

QCoro::Task<ResResult> RequestManager::loginWithEmail(QString email, QString password) {
    return call(Endpoint::loginTypeNormal, fields({{"email", text(email)}, {"password", text(password)}}));
}

// The country fields are constants, so the caller supplies only the number, which goes out exactly
// as passed.
QCoro::Task<ResResult> RequestManager::loginWithPhone(QString phonenumber, QString otp) {
    return call(
        Endpoint::smsUser,
        fields({{"phonenumber", text(phonenumber)}, {"otp", text(otp)}, {"country", "CN"}, {"countrycode", "86"}}));
}

// Carries the same fixed countrycode as loginWithPhone, but no "country" field.
QCoro::Task<ResResult> RequestManager::sendPhoneCode(QString phonenumber) {
    return call(Endpoint::smsCode, fields({{"phonenumber", text(phonenumber)}, {"countrycode", "86"}}));
}

QCoro::Task<ResResult> RequestManager::sendEmailRegisterCode(QString email) {
    return call(Endpoint::emailCodeRegister, fields({{"email", text(email)}}));
}

// A missing referrer does not drop the field: a null referBy is sent as "refer_by": null.
QCoro::Task<ResResult> RequestManager::usernameReg(QString username, QString password, QString referBy) {
    return call(Endpoint::registerTypeUsername, fields({{"username", text(username)},
                                                        {"password", text(password)},
                                                        {"refer_by", text(referBy)},
                                                        {"country", "CN"}}));
}

QCoro::Task<ResResult> RequestManager::emailRegister(QString email, QString password, QString code, QString referBy) {
    return call(Endpoint::registerTypeNormal, fields({{"email", text(email)},
                                                      {"password", text(password)},
                                                      {"code", text(code)},
                                                      {"refer_by", text(referBy)},
                                                      {"country", "EN"}}));
}

// A null address goes out as "" here, whereas sendEmailRegisterCode sends null for it.
QCoro::Task<ResResult> RequestManager::sendEmailForgetCode(QString email) {
    return call(Endpoint::emailCodeResetPwd, fields({{"email", text(email, Absent::Empty)}}));
}

// All three fields are sent as strings even when the argument is null, so the body never holds a
// JSON null.
QCoro::Task<ResResult> RequestManager::emailResetPwd(QString email, QString password, QString code) {
    return call(Endpoint::resetPwd, fields({{"email", text(email, Absent::Empty)},
                                            {"password", text(password, Absent::Empty)},
                                            {"code", text(code, Absent::Empty)}}));
}

// Unlike emailResetPwd, a null password is sent as JSON null.
QCoro::Task<ResResult> RequestManager::changePwd(QString password) {
    return call(Endpoint::userUpdatePassword, fields({{"password", text(password)}}));
}

QCoro::Task<ResResult> RequestManager::updateUserName(QString username, QString password) {
    return call(Endpoint::userUpdateUsername, fields({{"username", text(username)}, {"password", text(password)}}));
}

QCoro::Task<ResResult> RequestManager::updateEmail(QString email, QString code) {
    return call(Endpoint::userUpdateByEmail, fields({{"email", text(email)}, {"code", text(code)}}));
}

// The one-time code travels as "otp" here but as "code" in updateEmail; the two keys are not
// interchangeable.
QCoro::Task<ResResult> RequestManager::updateMobile(QString phonenumber, QString otp) {
    return call(Endpoint::userUpdateByPhone,
                fields({{"phonenumber", text(phonenumber)}, {"countrycode", "86"}, {"otp", text(otp)}}));
}

// Despite the name, the request goes to Endpoint::userDelete, so do not treat it as a local
// logout. Nothing is cleared on this side; that is left to the caller.
QCoro::Task<ResResult> RequestManager::signOut() {
    return call(Endpoint::userDelete);
}

QCoro::Task<ResResult> RequestManager::getDeviceList() {
    return call(Endpoint::getDeviceList);
}

// Key spelling differs between calls ("deviceId", "shopid", "announcement_id"). The keys are part
// of the request format, so do not bring them into one style.
QCoro::Task<ResResult> RequestManager::unbindDevice(QString deviceId) {
    return call(Endpoint::unbindDevice, fields({{"deviceId", text(deviceId)}}));
}

// "lite" is sent as the string "1", not as a number or a boolean.
QCoro::Task<ResResult> RequestManager::fetchSystemUserInfo() {
    return quiet(Endpoint::userInfo, fields({{"lite", "1"}}));
}

QCoro::Task<ResResult> RequestManager::displayConfig() {
    return quiet(Endpoint::displayConfig);
}

QCoro::Task<ResResult> RequestManager::clientConfig() {
    return quiet(Endpoint::clientConfig);
}

QCoro::Task<ResResult> RequestManager::fetchNodeList() {
    return quiet(Endpoint::node);
}

QCoro::Task<ResResult> RequestManager::getFreeTrialTime() {
    return quiet(Endpoint::freeTrialTime);
}

QCoro::Task<ResResult> RequestManager::getAnnouncement() {
    return quiet(Endpoint::announcement);
}

// Identifiers are sent as JSON strings, even when they consist of digits.
QCoro::Task<ResResult> RequestManager::announcementDetail(QString announcementId) {
    return call(Endpoint::announcementDetail, fields({{"announcement_id", text(announcementId)}}));
}

QCoro::Task<ResResult> RequestManager::readAnnouncement(QString announcementId) {
    return call(Endpoint::announcementRead, fields({{"announcement_id", text(announcementId)}}));
}

QCoro::Task<ResResult> RequestManager::checkInRewardQuery() {
    return quiet(Endpoint::checkInRewardQuery);
}

QCoro::Task<ResResult> RequestManager::cdKeyInRewardQuery() {
    return quiet(Endpoint::cdKeyInRewardQuery);
}

QCoro::Task<ResResult> RequestManager::checkInBox() {
    return quiet(Endpoint::checkInBox);
}

QCoro::Task<ResResult> RequestManager::getLastLottery() {
    return quiet(Endpoint::getLastLottery);
}

// Uses call(), so the overlay is not suppressed, unlike in getLastLottery.
QCoro::Task<ResResult> RequestManager::getMyLottery() {
    return call(Endpoint::getMyLottery);
}

QCoro::Task<ResResult> RequestManager::joinLotteryById(QString lotteryid) {
    return call(Endpoint::joinLottery, fields({{"lotteryid", text(lotteryid)}}));
}

QCoro::Task<ResResult> RequestManager::getInviteRecordList() {
    return quiet(Endpoint::affiliate);
}

// The key is "referby" here, while the registration calls use "refer_by"; keep both spellings.
QCoro::Task<ResResult> RequestManager::referBinding(QString referby) {
    return call(Endpoint::refBinding, fields({{"referby", text(referby)}}));
}

QCoro::Task<ResResult> RequestManager::paymentShop() {
    return call(Endpoint::shop);
}

// Quiet, while paymentPurchase below is not, so a coupon can be tried without the overlay covering
// the page.
QCoro::Task<ResResult> RequestManager::paymentCoupon(QString shopid, QString coupon) {
    return quiet(Endpoint::coupon, fields({{"shopid", text(shopid)}, {"coupon", text(coupon)}}));
}

// Buying without a coupon still sends the key: a null coupon becomes "coupon": null.
QCoro::Task<ResResult> RequestManager::paymentPurchase(QString shopid, QString gateway, QString coupon) {
    return call(Endpoint::purchase,
                fields({{"shopid", text(shopid)}, {"gateway", text(gateway)}, {"coupon", text(coupon)}}));
}

QCoro::Task<ResResult> RequestManager::paymentOrder() {
    return call(Endpoint::order);
}

QCoro::Task<ResResult> RequestManager::memberBenefites() {
    return call(Endpoint::benefits);
}

QCoro::Task<ResResult> RequestManager::newMemberBenefites() {
    return call(Endpoint::userBenefits);
}

QCoro::Task<ResResult> RequestManager::redeemList() {
    return call(Endpoint::redeemList);
}

QCoro::Task<ResResult> RequestManager::redeemCode(QString redeemCode) {
    return call(Endpoint::redeemCode, fields({{"redeem_code", text(redeemCode)}}));
}
