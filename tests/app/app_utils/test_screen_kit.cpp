// The screen kit's logic: password length, the address rule with the toast each failure
// shows, the traffic format and the selected tab.
#include "app/app_utils/keyboard_utils.h"
#include "app/app_utils/mixins/tab_mixin.h"
#include "app/app_utils/traffic_format.h"
#include "app/model/json_number.h"
#include "app_assets/s.h"
#include "common_utils/utils/toast_presenter.h"
#include "tressel_utils/base_controller.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class Toasts : public ::testing::Test {
protected:
    QStringList shown;
    void SetUp() override {
        ToastPresenter::install([this](const QString& m) { shown << m; });
    }
    void TearDown() override { ToastPresenter::install({}); }
};

TEST_F(Toasts, PasswordNeedsEightCharacters) {
    EXPECT_FALSE(KeyboardUtils::checkPwd(QStringLiteral("1234567")));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], S::current().pwdLimit());
    EXPECT_TRUE(KeyboardUtils::checkPwd(QStringLiteral("12345678")));
    EXPECT_FALSE(KeyboardUtils::checkPwd(QString()));
    // Characters, not bytes: eight Chinese characters pass.
    EXPECT_TRUE(KeyboardUtils::checkPwd(QStringLiteral("密码密码密码密码")));
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(Toasts, EmailRule) {
    struct Case {
        const char* address;
        bool ok;
    };
    const Case cases[] = {
        {"user@example.com", true},
        {"first.last@mail.example.co", true},
        {"a-b_c+d@sub-domain.example.org", true},
        {"user@[192.168.0.1]", true},        // bracketed literal
        {"\"john doe\"@example.com", true},  // quoted local part, space allowed inside
        {"\"a@b\"@example.com", true},
        {"user@localhost", false},     // domain without a dot
        {"user@example.c", false},     // one-letter ending
        {"user@example.c0m", false},   // ending must be letters
        {"user@[1234.1.1.1]", false},  // groups of at most three digits
        {"user@[1.1.1]", false},
        {"user@192.168.0.1", false},  // unbracketed numbers end in no letters
        {"us er@example.com", false},
        {"user.@example.com", false},  // dots only between runs
        {".user@example.com", false},
        {"us..er@example.com", false},
        {"us,er@example.com", false},
        {"\"\"@example.com", false},  // quoted part must not be empty
        {"user@exa_mple.com", false},
        {"user@example.com\n", false},  // anchored at the very end
        {"@example.com", false},
        {"user@", false},
        {"", false},
        {"User@Example.COM", true},
        {"用户@example.com", true},  // local part is any non-special character
        {"user@例子.com", false},    // labels are ASCII
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.address);
        EXPECT_EQ(KeyboardUtils::isEmail(a), c.ok) << c.address;
        shown.clear();
        EXPECT_EQ(KeyboardUtils::checkEmail(a), c.ok) << c.address;
        EXPECT_EQ(shown, c.ok ? QStringList{} : QStringList{S::current().emailCheck()}) << c.address;
    }
}

TEST(TrafficFormat, TimesFiveThenUnits) {
    EXPECT_EQ(TrafficFormat::fromNumber(JsonNumber(qint64(1024))), "5.00 KB");
    EXPECT_EQ(TrafficFormat::fromNumber(JsonNumber(qint64(300))), "1.46 KB");
    EXPECT_EQ(TrafficFormat::fromNumber(std::nullopt), "0 B");
    EXPECT_EQ(TrafficFormat::fromNumber(JsonNumber(qint64(0))), "0 B");
    EXPECT_EQ(TrafficFormat::fromNumber(JsonNumber(qint64(-3))), "0 B");
    EXPECT_EQ(TrafficFormat::fromNumber(JsonNumber(qint64(100))), "500.00 B");
    EXPECT_EQ(TrafficFormat::fromNumber(JsonNumber(1.5)), "7.50 B");
    EXPECT_EQ(TrafficFormat::format(1024.0 * 1024 * 1024 / 5), "1.00 GB");
    // The unit stops at TB however large the value.
    EXPECT_EQ(TrafficFormat::format(1024.0 * 1024 * 1024 * 1024 * 1024 / 5), "1024.00 TB");
    EXPECT_EQ(TrafficFormat::fromJson(Json("1024")), "5.00 KB");
    EXPECT_EQ(TrafficFormat::fromJson(Json("lots")), "0 B");
    EXPECT_EQ(TrafficFormat::fromJson(Json()), "0 B");
    EXPECT_EQ(TrafficFormat::fromJson(Json(300)), "1.46 KB");
}

class TabController final : public BaseController, public TabMixin<TabController> {
public:
    QStringList shouldNotifyIds() const override { return {kUpdateTabIndex}; }
};

TEST(TabMixin, ChangedIndexNotifiesSameIndexDoesNothing) {
    TabController c;
    c.onPageInit();
    int notified = 0;
    c.addListener(&c, [&] { ++notified; });
    EXPECT_EQ(c.currentTabIndex(), 0);
    c.setCurrentTabIndex(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(c.getMultiIdValue({TabController::kUpdateTabIndex}), 0);
    c.setCurrentTabIndex(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.currentTabIndex(), 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(c.getMultiIdValue({TabController::kUpdateTabIndex}), 1);
    c.setCurrentTabIndex(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(notified, 1);
}

}  // namespace
