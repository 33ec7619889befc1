/*
 * Joins each call's suffix to the prefix of its group when the program starts, so userInfo becomes
 * "/v4/api/system/system_user_info". The include puts the prefixes ahead of these constants in
 * each source file, which is what makes them ready first. Code that runs while other globals are
 * being set up cannot count on the same order. The values hold no host and start with a slash, so
 * they can follow a base address directly.
 */
#pragma once
// One path per backend call: a prefix of ApiPaths and the call's suffix.

#include "common_utils/network/api_paths.h"

namespace Endpoint {
inline const QString userInfo = ApiPaths::system + QStringLiteral("/system_user_info");
inline const QString displayConfig = ApiPaths::system + QStringLiteral("/system_display_config");
inline const QString clientConfig = ApiPaths::system + QStringLiteral("/system_client_config");
inline const QString node = ApiPaths::system + QStringLiteral("/system_node");
inline const QString freeTrialTime = ApiPaths::system + QStringLiteral("/system_get_free_trial_time");
inline const QString announcement = ApiPaths::system + QStringLiteral("/system_announcement");
// Only the path is fixed here; the id that the suffix speaks of is not part of it and has to come
// with the request.
inline const QString announcementDetail = ApiPaths::system + QStringLiteral("/system_announcement_by_id");
inline const QString announcementRead = ApiPaths::system + QStringLiteral("/system_announcement_read");
inline const QString checkInRewardQuery = ApiPaths::system + QStringLiteral("/system_checkin_reward_query");
// The suffix has no counterpart to the "In" of the constant's name, so searching for one spelling
// does not find the other.
inline const QString cdKeyInRewardQuery = ApiPaths::system + QStringLiteral("/system_cdkey_reward_query");
inline const QString checkInBox = ApiPaths::system + QStringLiteral("/system_checkin_box_open");
inline const QString affiliate = ApiPaths::system + QStringLiteral("/system_affiliate");
inline const QString benefits = ApiPaths::system + QStringLiteral("/system_benefits");
inline const QString userBenefits = ApiPaths::system + QStringLiteral("/system_user_benefits");
inline const QString redeemList = ApiPaths::system + QStringLiteral("/system_redeem_list");
inline const QString redeemCode = ApiPaths::system + QStringLiteral("/system_redeem_code");
// These two updates belong to the system group, while the password and username updates further
// down go to the user group. Moving them next to those would change the path that is called.
inline const QString userUpdateByEmail = ApiPaths::system + QStringLiteral("/system_user_update_by_email");
inline const QString userUpdateByPhone = ApiPaths::system + QStringLiteral("/system_user_update_by_phone");
inline const QString getDeviceList = ApiPaths::user + QStringLiteral("/user_get_device_list");
inline const QString unbindDevice = ApiPaths::user + QStringLiteral("/user_unbind_device");
inline const QString userUpdatePassword = ApiPaths::user + QStringLiteral("/user_update_password");
inline const QString userUpdateUsername = ApiPaths::user + QStringLiteral("/user_update_username");
inline const QString userDelete = ApiPaths::user + QStringLiteral("/user_delete");
inline const QString resetPwd = ApiPaths::user + QStringLiteral("/user_reset_pwd");
inline const QString refBinding = ApiPaths::user + QStringLiteral("/user_ref_binding");
inline const QString getLastLottery = ApiPaths::user + QStringLiteral("/user_get_last_lottery");
inline const QString getMyLottery = ApiPaths::user + QStringLiteral("/user_get_my_lottery");
inline const QString joinLottery = ApiPaths::user + QStringLiteral("/user_join_lottery");
// The two register paths sit in the user group but lack the "user_" that starts the other suffixes
// of that group.
inline const QString registerTypeUsername = ApiPaths::user + QStringLiteral("/register_type_username");
inline const QString registerTypeNormal = ApiPaths::user + QStringLiteral("/register_type_normal");
inline const QString shop = ApiPaths::payment + QStringLiteral("/payment_shop");
inline const QString coupon = ApiPaths::payment + QStringLiteral("/payment_coupon");
inline const QString purchase = ApiPaths::payment + QStringLiteral("/payment_purchase");
inline const QString order = ApiPaths::payment + QStringLiteral("/payment_order");
// Logging in goes through the verification group, unlike registering, which is under user. As with
// the register paths, the suffix does not repeat the group's name.
inline const QString loginTypeUsername = ApiPaths::verification + QStringLiteral("/login_type_username");
inline const QString loginTypeNormal = ApiPaths::verification + QStringLiteral("/login_type_normal");
inline const QString smsUser = ApiPaths::verification + QStringLiteral("/verification_sms_user");
inline const QString smsCode = ApiPaths::verification + QStringLiteral("/verification_sms_code");
// Registration and password reset have separate paths for their email codes, so the caller has to
// choose by purpose.
inline const QString emailCodeRegister = ApiPaths::verification + QStringLiteral("/verification_email_code_register");
inline const QString emailCodeResetPwd = ApiPaths::verification + QStringLiteral("/verification_email_code_reset_pwd");
}  // namespace Endpoint
