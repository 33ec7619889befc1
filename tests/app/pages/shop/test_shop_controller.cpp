// The shop's rules against the devserver: plan lists and their selections, the purchase and
// discount flows up to the payment page, and what the payment answer may open.

#include "shop_fixture.h"

using namespace shoptest;

namespace {

// Both plans are in group 2, which is Lite, so loading these leaves the Standard list empty.
const Json kLiteOnly = Json::parse(R"([
  {"id": 21, "name": "Lite Monthly", "productDescription": "Basic nodes", "price": 4.99, "shopGroup": 2},
  {"id": 22, "name": "Lite Yearly", "productDescription": "Basic nodes", "price": 39.99, "shopGroup": 2}
])");

}  // namespace

// Ids become text whatever kind the service sends: 11.5 stays "11.5", true becomes "true", an
// empty object "{}", and null an empty text.
TEST(ProductItemTest, ConvertsEveryKindOfIdAndComputesTheYuanPrice) {
    struct Case {
        Json id;
        QString expected;
    } cases[] = {{11, "11"}, {"plan-a", "plan-a"}, {11.5, "11.5"}, {true, "true"}, {Json::object(), "{}"},
                 {nullptr, ""}};
    for (const auto& c : cases) {
        const ProductItem p = ProductItem::fromJson(Json{{"id", c.id}, {"price", 10}}, 7.2);
        EXPECT_EQ(p.productId, c.expected) << c.id.dump();
    }
    const ProductItem p = ProductItem::fromJson(
        Json::parse(R"({"id": 1, "name": "M", "productDescription": "a,b,c", "price": 9.99, "connector": 3,
                        "originalPrice": 12.99, "promoDiscount": "23", "shopGroup": 2})"),
        7.0);
    // 9.99 * 7.0 = 69.93. The connector and the original price arrive as numbers and are kept as
    // text, and the description is cut at its commas into feature lines.
    EXPECT_EQ(p.cnyPrice, "69.93");
    EXPECT_EQ(p.connector, "3");
    EXPECT_EQ(p.originalPrice, "12.99");
    EXPECT_EQ(p.promoDiscount, "23");
    EXPECT_EQ(p.shopGroup, 2);
    EXPECT_EQ(p.featureLines(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(p.currencySymbol, "$");
    // Odd kinds count as absent instead of throwing.
    const ProductItem odd = ProductItem::fromJson(Json{{"price", "ten"}, {"name", 5}, {"shopGroup", "1"}}, 7.0);
    // A text price becomes 0, and a group given as the text "1" becomes 0, not 1. The missing
    // connector stays without a value instead of becoming an empty text.
    EXPECT_EQ(odd.price, 0);
    EXPECT_EQ(odd.name, "");
    EXPECT_EQ(odd.shopGroup, 0);
    EXPECT_FALSE(odd.connector.has_value());
}

TEST(ShopRulesTest, GroupTypeOfATabIndex) {
    EXPECT_EQ(groupTypeFromIndex(0), GroupType::standard);
    EXPECT_EQ(groupTypeFromIndex(1), GroupType::lite);
    // Written as try and catch because the message is checked as well as the type; FAIL() ends the
    // test if nothing is thrown.
    try {
        groupTypeFromIndex(2);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid group type: 2");
    }
}

// Whole numbers keep one decimal, so 50 and 0.5 * 100 both read "50.0", while 9.99 gets no extra
// digits.
TEST(ShopRulesTest, DecimalTextLooksLikeTheServiceClients) {
    EXPECT_EQ(commerce::decimalText(50), "50.0");
    EXPECT_EQ(commerce::decimalText(0.5 * 100), "50.0");
    EXPECT_EQ(commerce::decimalText(9.99), "9.99");
    EXPECT_EQ(commerce::decimalText(0), "0.0");
}

TEST_F(ShopFixture, PlansSplitIntoGroupsWithTheStoredRate) {
    // Stored before the controller is made, since yuan prices are worked out as the plans load.
    storeRate("7.2");
    ShopController* c = makeController();
    ASSERT_EQ(c->standardList().size(), 3u);
    ASSERT_EQ(c->liteList().size(), 2u);
    EXPECT_EQ(c->standardList()[0].name, "Monthly");
    // 9.99 * 7.2 = 71.928, rounded to two decimals.
    EXPECT_EQ(c->standardList()[0].cnyPrice, "71.93");
    EXPECT_EQ(c->standardItem()->productId, "11");
    EXPECT_EQ(c->liteItem()->productId, "21");

    c->onStandardSelectItem(2);
    EXPECT_EQ(c->standardIndex(), 2);
    EXPECT_EQ(c->standardItem()->name, "Yearly");
    c->onStandardSelectItem(3);  // outside: ignored
    c->onStandardSelectItem(-1);
    EXPECT_EQ(c->standardIndex(), 2);
    // Each tab has its own selection. After the switch, selectedItem() is the first Lite plan,
    // although Standard still stands at index 2.
    c->onTabChanged(1);
    EXPECT_EQ(c->currentGroup(), GroupType::lite);
    EXPECT_EQ(c->selectedItem()->productId, "21");
}

TEST_F(ShopFixture, OnlyLitePlansLeaveTheStandardTabEmptyButSelected) {
    setPlans(kLiteOnly);
    signIn();
    storeDisplayConfig();
    ShopController* c = makeController();
    EXPECT_TRUE(c->standardList().empty());
    ASSERT_TRUE(c->standardItem().has_value());
    // With no Standard plan, the item falls back to the first Lite plan, 21, while the current
    // group stays Standard.
    EXPECT_EQ(c->standardItem()->productId, "21");
    EXPECT_EQ(c->currentGroup(), GroupType::standard);

    s_server->clearRequests();
    // The scripted chooser answers "alipay", so the flow gets past it and stops only for want of a
    // plan at the selected index.
    testsupport::runTask(c->buyProduct());
    EXPECT_EQ(uiLog.choosers.size(), 1u) << "the chooser is still shown";
    EXPECT_TRUE(s_server->requests(kPurchasePath).empty()) << "index 0 is outside the empty Standard list";
    EXPECT_TRUE(uiLog.toasts.isEmpty());
}

TEST_F(ShopFixture, SelectedIndicesSurviveAReloadEvenPastTheEndOfTheList) {
    ShopController* c = makeController();
    c->onTabChanged(1);
    c->onLiteSelectItem(1);
    // The Lite list shrinks from two plans to one while index 1 is selected. The index is kept,
    // liteItem() falls back to plan 21, and planAtSelection() finds no row at 1.
    setPlans(Json::array({kLiteOnly[0]}));
    testsupport::runTask(c->refresh());
    EXPECT_EQ(c->liteIndex(), 1);
    EXPECT_EQ(c->liteItem()->productId, "21") << "the selection falls back to the first plan";
    EXPECT_FALSE(c->planAtSelection().has_value()) << "the purchase reads the row at the old index";
}

TEST_F(ShopFixture, MalformedOrFailedPlanAnswersGiveEmptyLists) {
    ShopController* c = makeController();
    ASSERT_FALSE(c->standardList().empty());
    // A wrong type, a null and a list without a single object: rows that are not objects are
    // dropped, not turned into empty plans.
    for (const Json& bad : {Json("not a list"), Json(nullptr), Json::array({1, "x", nullptr})}) {
        setPlans(bad);
        testsupport::runTask(c->refresh());
        EXPECT_TRUE(c->standardList().empty()) << bad.dump();
        EXPECT_TRUE(c->liteList().empty()) << bad.dump();
    }
    // Here the answer as a whole is broken, not just the plan data in it, and only for one
    // request.
    s_server->setFault({{"path", kShopPath}, {"malformed", true}, {"times", 1}});
    testsupport::runTask(c->refresh());
    EXPECT_TRUE(c->standardList().empty());
    EXPECT_TRUE(uiLog.toasts.isEmpty()) << "a plan list failure shows nothing";
}

TEST_F(ShopFixture, ARateThatIsNotANumberKeepsThePlansShown) {
    ShopController* c = makeController();
    ASSERT_EQ(c->standardList().size(), 3u);
    // The new plans have no Standard entry, so the three Standard plans below show that the
    // earlier lists were kept and not replaced. Both sets have two Lite plans, so that count alone
    // would tell nothing.
    storeRate("seven");
    setPlans(kLiteOnly);
    testsupport::runTask(c->refresh());
    EXPECT_EQ(c->standardList().size(), 3u);
    EXPECT_EQ(c->liteList().size(), 2u);
    EXPECT_EQ(c->liteList()[0].name, "Lite Monthly");
}

TEST_F(ShopFixture, TheChooserFollowsTheThreeSwitches) {
    EXPECT_TRUE(ShopController::paymentOptions().empty()) << "no display configuration stored";
    storeDisplayConfig({{"alipayEnable", 0}, {"wechatpayEnable", 0}, {"unionpayEnable", 0}});
    EXPECT_TRUE(ShopController::paymentOptions().empty());
    // A switch given as 1.0 counts as on, like the integer 1. The options keep a fixed order, with
    // alipay first and recommended.
    storeDisplayConfig({{"alipayEnable", 1}, {"wechatpayEnable", 1.0}, {"unionpayEnable", 1}});
    const auto all = ShopController::paymentOptions();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].gateway, "alipay");
    EXPECT_TRUE(all[0].recommended);
    EXPECT_EQ(all[1].gateway, "wechatpay");
    EXPECT_EQ(all[2].gateway, "unionpay");
}

TEST_F(ShopFixture, ClosingAnEmptyChooserRequestsNothing) {
    signIn();
    storeDisplayConfig({{"alipayEnable", 0}, {"wechatpayEnable", 0}, {"unionpayEnable", 0}});
    ShopController* c = makeController();
    // No value means the member closes the chooser. It is still shown with nothing to choose, and
    // the flow ends there.
    uiLog.chooserAnswer.reset();
    s_server->clearRequests();
    testsupport::runTask(c->buyProduct());
    ASSERT_EQ(uiLog.choosers.size(), 1u);
    EXPECT_TRUE(uiLog.choosers[0].empty());
    EXPECT_TRUE(s_server->requests(kPurchasePath).empty());
}

// The price is followed by the percentage taken off. With nothing stored, 10.00 less 20 percent is
// 8.00, and 56.00 means a rate of 7.
TEST_F(ShopFixture, ConfirmationFigures) {
    // No stored configuration: the estimate uses the rate the plan rows use, never zero.
    EXPECT_EQ(ShopController::summarize(10.00, 20).cnyAmount, "56.00");
    // The same figures with a stored rate: 2.00 comes off, 8.00 is left, and 8.00 * 7.0 = 56.00.
    // The discount rate is what remains in tenths, (100 - 20) / 10 = 8.0, so no discount reads
    // "10.0".
    storeRate("7.0");
    const PaymentSummary s = ShopController::summarize(10.00, 20);
    EXPECT_EQ(s.payAmount, "8.00");
    EXPECT_EQ(s.cnyAmount, "56.00");
    EXPECT_EQ(s.discountAmount, "2.00");
    EXPECT_EQ(s.discountRate, "8.0");
    const PaymentSummary none = ShopController::summarize(0, 0);
    EXPECT_EQ(none.payAmount, "0.00");
    EXPECT_EQ(none.discountRate, "10.0");
    storeRate("n/a");
    // A rate that is not a number leaves the yuan amount without a value.
    EXPECT_FALSE(ShopController::summarize(10, 20).cnyAmount.has_value());
}

TEST_F(ShopFixture, SignedOutDiscountFlowReachesPayNowThenAsksToSignIn) {
    storeDisplayConfig();
    ShopController* c = makeController();  // Monthly (11) selected
    // One dialog takes both codes: the first is refused, the second ends it. Nobody is signed in,
    // so the coupon checks are seen to work without an account.
    uiLog.couponCodes = {"WRONG", "SAVE10"};
    s_server->clearRequests();
    testsupport::runTask(c->discountBuyAction());
    EXPECT_EQ(uiLog.couponDialogs, 1);
    ASSERT_EQ(uiLog.checks.size(), 2u);
    EXPECT_EQ(uiLog.checks[0].kind, CouponCheck::Kind::failed) << "a wrong code keeps the dialog open";
    EXPECT_FALSE(uiLog.checks[0].message.isEmpty());
    EXPECT_EQ(uiLog.checks[1].kind, CouponCheck::Kind::accepted);
    const auto sent = s_server->requests(kCouponPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["params"]["shopid"], "11");
    EXPECT_EQ(sent[1]["params"]["coupon"], "SAVE10");
    ASSERT_EQ(uiLog.confirmations.size(), 1u);
    // Ten percent off 9.99 is 0.999, shown as 1.00, and the remaining 8.991 is shown as 8.99.
    EXPECT_EQ(uiLog.confirmations[0].payAmount, "8.99");
    EXPECT_EQ(uiLog.confirmations[0].discountAmount, "1.00");
    EXPECT_EQ(uiLog.confirmations[0].discountRate, "9.0");
    EXPECT_EQ(uiLog.pushes, QStringList{"/login"}) << "sign-in only after Pay Now";
    EXPECT_TRUE(uiLog.choosers.empty());
}

TEST_F(ShopFixture, ADiscountedPurchaseSendsTheCodeAndOpensThePaymentPage) {
    signIn();
    storeDisplayConfig();
    ShopController* c = makeController();
    c->onStandardSelectItem(2);  // Yearly, 13
    uiLog.couponCodes = {"SAVE20"};
    // Not the script's default, so the gateway in the request proves that the chooser's answer was
    // passed on. The coupon has to travel the same way, from the accepted check to the purchase.
    uiLog.chooserAnswer = QStringLiteral("wechatpay");
    testsupport::runTask(c->discountBuyAction());
    const auto sent = s_server->requests(kPurchasePath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["params"]["shopid"], "13");
    EXPECT_EQ(sent[0]["params"]["gateway"], "wechatpay");
    EXPECT_EQ(sent[0]["params"]["coupon"], "SAVE20");
    ASSERT_EQ(uiLog.opened.size(), 1u);
    // Only the start of the address is compared; what follows "order=" is left open.
    EXPECT_TRUE(uiLog.opened[0].toString().startsWith(origin() + "/pay?order=")) << uiLog.opened[0].toString().toStdString();
    EXPECT_EQ(uiLog.confirmations[0].payAmount, "63.99");
}

TEST_F(ShopFixture, AGuestAccountIsAskedToSetAPassword) {
    // The record has no username, yet a token is stored. The flow therefore ends in the guest
    // notice and not at a sign-in, and no chooser is shown.
    storeRecord(Json{{"nodeGroup", "100"}, {"expireTime", 0}});
    StorageUtil::setToken(QStringLiteral("guest-token"));
    ShopController* c = makeController();
    testsupport::runTask(c->buyProduct());
    EXPECT_EQ(uiLog.guestNotices, 1);
    EXPECT_TRUE(uiLog.choosers.empty());
}

TEST_F(ShopFixture, UpgradeNoticeNeedsAWholeDayOfLiteTime) {
    // A fixed clock makes the limit exact. With the real one, some milliseconds would pass between
    // storing the record and buying, and 24 hours left would already be less than a whole day.
    const qint64 now = 1'800'000'000'000;
    UserInfoStorage::setClockForTesting([now] { return now; });
    storeDisplayConfig({{"basicStandardPeriodRatio", "0.5"}});
    StorageUtil::setToken(QStringLiteral("t"));
    ShopController* c = makeController();
    // Closing the chooser ends each purchase after the notice, so no payment request is made.
    uiLog.chooserAnswer.reset();
    struct Case {
        const char* group;
        qint64 left;
        int tab;
        bool notice;
    } cases[] = {
        {"2", 23 * 3600'000LL, 0, false},  // 23 hours: less than a whole day
        {"2", 24 * 3600'000LL, 0, true},
        {"2", 10 * 86400'000LL, 1, false},  // buying Lite
        {"1", 10 * 86400'000LL, 0, false},
    };
    // The notice needs all three conditions: a record in group "2", at least 24 hours left, and
    // the Standard tab. Each case without a notice misses just one of them.
    for (const auto& k : cases) {
        uiLog.upgradeRatios.clear();
        storeRecord(Json{{"nodeGroup", k.group}, {"expireTime", now + k.left}, {"username", "u"}});
        c->onTabChanged(k.tab);
        testsupport::runTask(c->buyProduct());
        EXPECT_EQ(!uiLog.upgradeRatios.isEmpty(), k.notice) << k.group << " " << k.left;
        if (k.notice) {
            // The stored ratio 0.5 is shown as a percentage, 0.5 * 100.
            EXPECT_EQ(uiLog.upgradeRatios[0], "50.0");
        }
    }
}

TEST_F(ShopFixture, UpgradeRatioWithoutAConfigurationIsZero) {
    EXPECT_EQ(ShopController::upgradeRatioText(), "0.0");
    storeDisplayConfig({{"basicStandardPeriodRatio", "0.5"}});
    EXPECT_EQ(ShopController::upgradeRatioText(), "50.0");
}

TEST_F(ShopFixture, PaymentAnswersThatAreNotAWebPageOpenNothing) {
    signIn();
    // A JSON text nested far beyond any real answer, with a usable link beside it.
    std::string deep = R"({"gateway_link":"https://pay.example.test/o/1","x":)";
    // The text is valid JSON: 100000 opening levels, a value, then as many closing braces and one
    // more for the outer object. The parse error expected for it comes from its depth, not from
    // its syntax.
    for (int i = 0; i < 100000; ++i) deep += R"({"a":)";
    deep += "1";
    deep += std::string(100000, '}') + "}";
    // The toast tells how far the answer got. Null or empty data is a data error; an object
    // without a link, or with an empty one, is an empty link; unreadable text, a link that is not
    // text and a link that is not a web address are parse errors. With code 500, the service's own
    // message is shown.
    struct Case {
        Json body;
        QString toast;
    } cases[] = {
        {Json{{"code", 200}, {"msg", "ok"}, {"data", nullptr}}, DistributionMixin::kPayDataError},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", ""}}, DistributionMixin::kPayDataError},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", Json::object()}}, DistributionMixin::kPayLinkEmpty},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", {{"gateway_link", ""}}}}, DistributionMixin::kPayLinkEmpty},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", "{not json"}}, DistributionMixin::kPayParseError},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", deep}}, DistributionMixin::kPayParseError},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", {{"gateway_link", 5}}}}, DistributionMixin::kPayParseError},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", {{"gateway_link", "file:///etc/passwd"}}}},
         DistributionMixin::kPayParseError},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", {{"gateway_link", "javascript:alert(1)"}}}},
         DistributionMixin::kPayParseError},
        {Json{{"code", 200}, {"msg", "ok"}, {"data", {{"gateway_link", "calc.exe"}}}},
         DistributionMixin::kPayParseError},
        {Json{{"code", 500}, {"msg", "Gateway down"}, {"data", nullptr}}, QStringLiteral("Gateway down")},
    };
    for (const auto& k : cases) {
        uiLog.toasts.clear();
        uiLog.opened.clear();
        s_server->setFault({{"path", kPurchasePath}, {"body", k.body.dump()}, {"times", 1}});
        // Calls the payment step directly, with no coupon and a fixed gateway and plan, so no
        // dialog takes part.
        testsupport::runTask(DistributionMixin::distributionPay(uiLog.ui(), QString(), "alipay", "11"));
        // Shortened because the nested case would fill the test output with hundreds of thousands
        // of characters.
        const std::string shown = k.body.dump().substr(0, 120);
        EXPECT_TRUE(uiLog.opened.isEmpty()) << shown;
        ASSERT_EQ(uiLog.toasts.size(), 1) << shown;
        // Compares the end only, so a toast may carry something before the message.
        EXPECT_TRUE(uiLog.toasts[0].endsWith(k.toast)) << uiLog.toasts[0].toStdString();
    }
    // A link inside a JSON text is read too.
    uiLog.toasts.clear();
    // dump() gives a string, so data is a JSON text inside the answer and not an object; the link
    // has to be found by parsing it a second time.
    const Json text = Json{{"gateway_link", "https://pay.example.test/o/1"}}.dump();
    s_server->setFault({{"path", kPurchasePath},
                        {"body", Json{{"code", 200}, {"msg", "ok"}, {"data", text}}.dump()},
                        {"times", 1}});
    testsupport::runTask(DistributionMixin::distributionPay(uiLog.ui(), QString(), "alipay", "11"));
    ASSERT_EQ(uiLog.opened.size(), 1);
    EXPECT_EQ(uiLog.opened[0].toString(), "https://pay.example.test/o/1");
    EXPECT_TRUE(uiLog.toasts.isEmpty());
}

TEST_F(ShopFixture, ALanguageChangeReloadsThePlans) {
    ShopController* c = makeController();
    setPlans(kLiteOnly);
    GlobalEventBus::dispatchEvent(LanguageEvent{});
    // The reload runs on its own after the event. isLoading() may still be false before it starts,
    // so the wait also asks for the empty Standard list that only the new plans give.
    ASSERT_TRUE(testsupport::spinUntil([c] { return c->standardList().empty() && !c->isLoading(); }));
    EXPECT_EQ(c->liteList().size(), 2u);
}
