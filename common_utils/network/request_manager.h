/*
 * Static entry points through which the client reaches its backend. Each call takes its arguments
 * as text and returns a task that yields a ResResult once awaited. The class has no data members,
 * so it imposes no order between calls; a step that needs an earlier code or login has to be
 * sequenced by the caller. Arguments are converted to JSON before the task is returned, so the
 * caller's strings need not outlive the call.
 */
#pragma once
// One function per backend call. Text arguments left null (QString()) are sent as JSON null
// unless the call sends "" for a missing value.

#include "common_utils/network/json.h"
#include "common_utils/network/res_result.h"

#include <QCoroTask>
#include <QString>

class RequestManager final {
public:
    // Per-request options of the quiet calls: no loading overlay.
    static Json noLoadingExtra();

    // Account and verification
    static QCoro::Task<ResResult> usernameLogin(QString username, QString password);
    static QCoro::Task<ResResult> loginWithEmail(QString email, QString password);
    static QCoro::Task<ResResult> loginWithPhone(QString phonenumber, QString otp);
    static QCoro::Task<ResResult> sendPhoneCode(QString phonenumber);
    static QCoro::Task<ResResult> sendEmailRegisterCode(QString email);
    static QCoro::Task<ResResult> usernameReg(QString username, QString password, QString referBy);
    // All parameters share one type, so the compiler cannot catch swapped arguments; the order is
    // address, password, code, referrer.
    static QCoro::Task<ResResult> emailRegister(QString email, QString password, QString code, QString referBy);
    static QCoro::Task<ResResult> sendEmailForgetCode(QString email);
    // The password comes before the code, and missing values are sent as "" instead of null.
    static QCoro::Task<ResResult> emailResetPwd(QString email, QString password, QString code);
    static QCoro::Task<ResResult> changePwd(QString password);
    static QCoro::Task<ResResult> updateUserName(QString username, QString password);
    static QCoro::Task<ResResult> updateEmail(QString email, QString code);
    static QCoro::Task<ResResult> updateMobile(QString phonenumber, QString otp);
    // Posts to the userDelete endpoint; see the definition before using it for an ordinary logout.
    static QCoro::Task<ResResult> signOut();
    static QCoro::Task<ResResult> getDeviceList();
    static QCoro::Task<ResResult> unbindDevice(QString deviceId);

    // Session data and configuration
    static QCoro::Task<ResResult> fetchSystemUserInfo();
    static QCoro::Task<ResResult> displayConfig();
    static QCoro::Task<ResResult> clientConfig();
    static QCoro::Task<ResResult> fetchNodeList();
    static QCoro::Task<ResResult> getFreeTrialTime();

    // Messages, rewards and invitations
    static QCoro::Task<ResResult> getAnnouncement();
    static QCoro::Task<ResResult> announcementDetail(QString announcementId);
    static QCoro::Task<ResResult> readAnnouncement(QString announcementId);
    static QCoro::Task<ResResult> checkInRewardQuery();
    static QCoro::Task<ResResult> cdKeyInRewardQuery();
    static QCoro::Task<ResResult> checkInBox();
    static QCoro::Task<ResResult> getLastLottery();
    static QCoro::Task<ResResult> getMyLottery();
    static QCoro::Task<ResResult> joinLotteryById(QString lotteryid);
    static QCoro::Task<ResResult> getInviteRecordList();
    static QCoro::Task<ResResult> referBinding(QString referby);

    // Commerce
    static QCoro::Task<ResResult> paymentShop();
    static QCoro::Task<ResResult> paymentCoupon(QString shopid, QString coupon);
    // The gateway sits between the shop item and the coupon, so the argument order differs from
    // paymentCoupon, where the coupon comes second.
    static QCoro::Task<ResResult> paymentPurchase(QString shopid, QString gateway, QString coupon);
    static QCoro::Task<ResResult> paymentOrder();
    static QCoro::Task<ResResult> memberBenefites();
    static QCoro::Task<ResResult> newMemberBenefites();
    static QCoro::Task<ResResult> redeemList();
    static QCoro::Task<ResResult> redeemCode(QString redeemCode);
};
