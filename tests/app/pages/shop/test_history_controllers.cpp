// Orders, redeem codes and perks against the devserver: list loading and its failures,
// redeeming (an empty code too), the days of a code, and which perk list a member gets.

#include "app/pages/shop/history_controllers.h"

#include "shop_fixture.h"

using namespace shoptest;

namespace {

// Sends onPageInit and returns without waiting. The tests run each fetch themselves through
// runTask(), so they know when its result is there. The holder is a QPointer that HistoryTest
// empties in TearDown.
template <class C>
C* started(QPointer<C>& holder) {
    holder = new C;
    holder->onLifecycleChanged(LifecycleState::onPageInit);
    return holder;
}

}  // namespace

class HistoryTest : public ShopFixture {
protected:
    void TearDown() override {
        // Deleting a null pointer does nothing, so controllers a test never made need no check.
        // They go before the base TearDown, which still runs queued frames and events.
        for (QObject* o : std::initializer_list<QObject*>{m_orders, m_redeem, m_benefits}) delete o;
        ShopFixture::TearDown();
    }
    QPointer<MyOrderController> m_orders;
    QPointer<RedeemCodeController> m_redeem;
    QPointer<MyBenefitsController> m_benefits;
};

// The period is in seconds and only whole days count: 86399 gives 0 and 172800.9 gives 2. Text is
// not parsed, so "172800" counts as 0 just as null does, and a negative period is not raised to
// zero: -86400 gives -1.
TEST(RedeemTest, DaysOfACode) {
    struct Case {
        Json period;
        qint64 days;
    } cases[] = {{86399, 0}, {86400, 1}, {172800, 2}, {172800.9, 2}, {nullptr, 0}, {"172800", 0}, {-86400, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Redeem::fromJson(Json{{"period", c.period}}).days(), c.days) << c.period.dump();
    }
}

// The two answers name the link and the picture differently (url and websiteLink, image and
// logoLink). Equal toJson() results show that both end up in the same form.
TEST(BenefitsTest, BothAnswerShapesAndTheirPicture) {
    const Benefits old = Benefits::fromJson(
        Json{{"name", "Streamly"}, {"url", "https://a"}, {"image", "i"}, {"username", "u"}, {"password", "p"}, {"pin", "1"}});
    const Benefits fresh = Benefits::fromNewJson(Json{
        {"name", "Streamly"}, {"websiteLink", "https://a"}, {"logoLink", "i"}, {"username", "u"}, {"password", "p"}, {"pin", "1"}});
    EXPECT_EQ(old.toJson(), fresh.toJson());
    // The order of keys is kept: sorted by name, the object would begin with "image".
    EXPECT_EQ(fresh.toJson().begin().key(), "name");
    EXPECT_EQ(fresh.url, "https://a");
    // The picture is chosen by the name in lower case, not by the logo link, which is "i" here.
    EXPECT_EQ(fresh.imageAsset(), "assets/images/benefits_streamly.png");
    // A numeric orderid is not turned into text; it counts as absent and is written back as null.
    EXPECT_EQ(Order::fromJson(Json{{"amount", 9.99}, {"orderid", 5}}).toJson()["orderid"], nullptr);
}

TEST_F(HistoryTest, OrdersLoadAndAFailureKeepsThem) {
    signIn();
    MyOrderController* c = started(m_orders);
    int notified = 0;
    // Added before the first fetch, so the count of 2 below is one call for the good load and one
    // for the failed one.
    c->addListener(c, [&notified] { ++notified; });
    testsupport::runTask(c->fetchOrderList());
    ASSERT_EQ(c->orders().size(), 1u);
    EXPECT_EQ(c->orders()[0].orderid, "VL2024000001");
    EXPECT_EQ(c->orders()[0].shopName, "Monthly");
    // The fault is used up by one request, so only the next load fails.
    s_server->setFault({{"path", "/v4/api/payment/payment_order"}, {"status", 503}, {"times", 1}});
    testsupport::runTask(c->fetchOrderList());
    EXPECT_EQ(c->orders().size(), 1u) << "a failed load keeps the old list";
    EXPECT_EQ(notified, 2) << "the view is told either way";
    EXPECT_TRUE(presentedToasts.isEmpty());
}

TEST_F(HistoryTest, MalformedOrderAnswersGiveAnEmptyList) {
    signIn();
    MyOrderController* c = started(m_orders);
    for (const Json& data : {Json("x"), Json::object(), Json(nullptr)}) {
        // Each pass loads a good list first. Only then does an empty list prove that the malformed
        // answer replaced it, unlike a failed request, which keeps the old orders.
        testsupport::runTask(c->fetchOrderList());
        ASSERT_FALSE(c->orders().empty());
        s_server->setFault({{"path", "/v4/api/payment/payment_order"},
                            {"body", Json{{"code", 200}, {"msg", "ok"}, {"data", data}}.dump()},
                            {"times", 1}});
        testsupport::runTask(c->fetchOrderList());
        EXPECT_TRUE(c->orders().empty()) << data.dump();
    }
    // Here the data is a list, but two of its rows are not objects. They still count as orders
    // with nothing in them, so three rows come out, and the amount "x" in the last is treated as
    // absent.
    s_server->setFault({{"path", "/v4/api/payment/payment_order"},
                        {"body", Json{{"code", 200}, {"msg", "ok"}, {"data", {1, "two", {{"amount", "x"}}}}}.dump()},
                        {"times", 1}});
    testsupport::runTask(c->fetchOrderList());
    ASSERT_EQ(c->orders().size(), 3u);
    EXPECT_FALSE(c->orders()[2].amount.has_value());
}

TEST_F(HistoryTest, AnEmptyCodeIsSentAndTheServiceSaysWhy) {
    signIn();
    RedeemCodeController* c = started(m_redeem);
    // Leaves only what the redeeming itself sends. The empty text must go out as a parameter,
    // since the message checked below is the service's reply.
    s_server->clearRequests();
    testsupport::runTask(c->redeemCode(QString()));
    const auto sent = s_server->requests("/v4/api/system/system_redeem_code");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["params"]["redeem_code"], "");
    ASSERT_EQ(presentedToasts.size(), 1);
    EXPECT_TRUE(presentedToasts[0].contains("Please enter a redeem code")) << presentedToasts[0].toStdString();
}

TEST_F(HistoryTest, ACodeRedeemsOnceAndTheListShowsIt) {
    signIn();
    RedeemCodeController* c = started(m_redeem);
    testsupport::runTask(c->fetchRedeemList());
    EXPECT_TRUE(c->list().empty());
    // Kept in milliseconds from the stored record, to measure what the code adds.
    const qint64 before = UserInfoStorage::loadUserInfo()->expireTime->toInt();

    testsupport::runTask(c->redeemCode("VELUNAR-30DAYS"));
    EXPECT_EQ(presentedToasts, QStringList{"success"});
    ASSERT_EQ(c->list().size(), 1u) << "a success reloads the list";
    EXPECT_EQ(c->list()[0].code, "VELUNAR-30DAYS");
    EXPECT_EQ(c->list()[0].days(), 30);
    // The new expiry is compared through the stored record, so that is fetched again first. Thirty
    // days are 30 * 86400000 = 2592000000 ms, with ten seconds of tolerance.
    refreshRecord();
    EXPECT_NEAR(double(UserInfoStorage::loadUserInfo()->expireTime->toInt() - before), 30.0 * 86400000, 10000);

    // Drops "success", so that the second attempt's toast can be counted by itself.
    presentedToasts.clear();
    testsupport::runTask(c->redeemCode("VELUNAR-30DAYS"));
    ASSERT_EQ(presentedToasts.size(), 1);
    EXPECT_TRUE(presentedToasts[0].contains("already been used"));
    EXPECT_EQ(c->list().size(), 1u);
}

// The member's own list is for an account that is not a yearly payer and whose benefitsExpireTime
// lies ahead. A yearly payer gets the general list despite a future time, and so does an account
// whose time has passed (1000 ms after the epoch) or is null.
TEST_F(HistoryTest, WhichPerkListAMemberGets) {
    signIn();
    const qint64 future = QDateTime::currentMSecsSinceEpoch() + 86400000LL * 30;
    struct Case {
        Json patch;
        std::string path;
        const char* firstName;
    } cases[] = {
        {Json{{"yearlyPaidUser", 0}, {"benefitsExpireTime", future}}, "/v4/api/system/system_user_benefits", "CloudVault"},
        {Json{{"yearlyPaidUser", 1}, {"benefitsExpireTime", future}}, "/v4/api/system/system_benefits", "Streamly"},
        {Json{{"yearlyPaidUser", 0}, {"benefitsExpireTime", 1000}}, "/v4/api/system/system_benefits", "Streamly"},
        {Json{{"yearlyPaidUser", 0}, {"benefitsExpireTime", nullptr}}, "/v4/api/system/system_benefits", "Streamly"},
    };
    MyBenefitsController* c = started(m_benefits);
    for (const auto& k : cases) {
        // The order matters: change the account, store its record again, then clear the log, so
        // that the decision meets the new values and only the perk request is counted.
        s_server->patchUser("demo", k.patch);
        refreshRecord();
        s_server->clearRequests();
        testsupport::runTask(c->fetchBenefites());
        EXPECT_EQ(s_server->requests(k.path).size(), 1u) << k.patch.dump();
        ASSERT_FALSE(c->benefits().empty());
        EXPECT_EQ(c->benefits()[0].name, k.firstName) << k.patch.dump();
        // Whichever of the two lists was fetched, its first perk must come out with a link.
        EXPECT_FALSE(c->benefits()[0].url.value_or("").isEmpty());
    }
}
