/*
 * Checks how the app's records are read from JSON and written back, with emphasis on values of the
 * wrong type. Node is strict: a bad value in one entry makes the whole list fail. UserInfo and the
 * config records are lenient: a wrong type counts as absent or takes the field's default, and the
 * rest of the record is still read. Round trips through rows and JSON show that absent values
 * survive as nulls.
 */
#include "app/model/config_model.h"
#include "app/model/node.h"
#include "app/model/user_info.h"

#include <gtest/gtest.h>

TEST(Node, FromJsonReadsTextKeysAndLeavesMarksEmpty) {
    // The number under "unknown" doesn't stop the parse, while in the next test a number under
    // nodePort does. A null name is read as absent.
    const auto node = Node::fromJson(Json::parse(R"({"country":"Japan","nodeIp":"jp1.example","nodePort":"8388",
        "nodeid":"n1","name":null,"unknown":5})"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->country, QStringLiteral("Japan"));
    EXPECT_EQ(node->nodePort, QStringLiteral("8388"));
    EXPECT_FALSE(node->name);
    EXPECT_FALSE(node->id);
    EXPECT_FALSE(node->favoriteDate);
}

TEST(Node, ANonTextValueRejectsTheWholeList) {
    // The good entry stands first in each list, so a result that merely kept what was read before
    // the bad one would fail here.
    const Json good = Json::parse(R"({"nodeid":"a","nodePort":"1"})");
    for (const char* bad : {R"({"nodeid":"b","nodePort":8388})", R"({"nodeid":["b"]})", R"({"flag":true})",
                            R"("not an object")", R"(null)"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Node::listFromJson(Json::array({good, Json::parse(bad)})));
    }
    EXPECT_EQ(Node::listFromJson(Json::array({good, good}))->size(), 2u);
    EXPECT_FALSE(Node::listFromJson(Json::parse(R"({"nodeid":"a"})")));
    // An empty array is a valid list with nothing in it, unlike the bare object above, which gives
    // no list.
    EXPECT_TRUE(Node::listFromJson(Json::array())->empty());
}

TEST(Node, RowFormRoundTripsAndCarriesIdOnlyWhenSet) {
    Node n;
    n.nodeid = QStringLiteral("n1");
    n.country = QStringLiteral("中国");
    n.favoriteDate = 1700000000;
    QVariantMap row = n.toMap();
    // An unset id is left out of the row, while other unset columns are present as null.
    EXPECT_FALSE(row.contains(QStringLiteral("id")));
    EXPECT_EQ(row.size(), 15);  // every column but id, nulls included
    EXPECT_TRUE(row.value(QStringLiteral("useDate")).isNull());
    EXPECT_EQ(Node::fromMap(row), n);

    n.id = 42;
    row = n.toMap();
    EXPECT_EQ(row.value(QStringLiteral("id")).toLongLong(), 42);
    EXPECT_EQ(Node::fromMap(row), n);
}

TEST(UserInfo, NumbersOfEitherKindAndWrongTypesAsAbsent) {
    // Whole numbers may arrive as floating point: 1700000000000.0 reads back as the same integer,
    // 3e0 as 3, and 2.9 loses its fraction and gives 2.
    const UserInfo info = UserInfo::fromJson(Json::parse(R"({
        "id": 12, "expireTime": 1700000000000.0, "adEligibility": 2.9, "enable": "1",
        "username": 5, "email": "a@b.c", "isKickedOut": true, "nodeGroup": "2", "uuid": null,
        "referBy": 3e0})"));
    EXPECT_EQ(info.id->toString(), QStringLiteral("12"));
    EXPECT_EQ(info.expireTime->toInt(), 1700000000000LL);
    EXPECT_EQ(info.adEligibility->toInt(), 2);
    EXPECT_FALSE(info.enable);    // text where a number belongs
    EXPECT_FALSE(info.username);  // number where text belongs
    EXPECT_FALSE(info.uuid);
    EXPECT_EQ(info.isKickedOut, true);
    EXPECT_EQ(info.referBy->toInt(), 3);
    EXPECT_TRUE(info.hasEmail());
    EXPECT_FALSE(info.hasAccount());

    const Json back = info.toJson();
    // Absent fields are written as null, so the key count doesn't depend on what the input held.
    EXPECT_EQ(back.size(), 38u);
    EXPECT_TRUE(back["username"].is_null());
    EXPECT_EQ(back["id"], 12);
    // Keys keep the record's own order. Sorted by name, adEligibility would come first.
    EXPECT_EQ(back.begin().key(), "isAppleSubscription");
    EXPECT_EQ(UserInfo::fromJson(back), info);
}

TEST(UserInfo, NonObjectsGiveAnEmptyRecord) {
    EXPECT_EQ(UserInfo::fromJson(Json::parse("[1]")), UserInfo{});
    EXPECT_EQ(UserInfo::fromJson(Json("text")), UserInfo{});
}

TEST(ConfigModels, TextFieldsOnlyTakeText) {
    const ConfigModel c = ConfigModel::fromJson(Json::parse(R"({"windowsLatestVersion":"2.8.0","currencyRate":7.1})"));
    EXPECT_EQ(c.windowsLatestVersion, QStringLiteral("2.8.0"));
    EXPECT_FALSE(c.currencyRate);

    const DisplayConfigModel d = DisplayConfigModel::fromJson(Json::parse(
        R"({"alipayEnable":1.0,"wechatpayEnable":"1","channelRegDomain":"https://reg.example","announcementId":3})"));
    // The numeric fields here are plain values: a real number is taken, while text or a missing
    // key gives 0.0. A number in a text field gives an empty string.
    EXPECT_EQ(d.alipayEnable, 1.0);
    EXPECT_EQ(d.wechatpayEnable, 0.0);
    EXPECT_EQ(d.unionpayEnable, 0.0);
    EXPECT_EQ(d.channelRegDomain, QStringLiteral("https://reg.example"));
    EXPECT_EQ(d.announcementId, QString());
}
