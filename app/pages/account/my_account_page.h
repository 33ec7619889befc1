#pragma once
// The account page in its two forms: the shell's tab (MyAccountDesktopPage, kept for the run)
// and the route "/myAccount" (MyAccountView inside the route's holder). Both show the same
// view: without a token only the sign-in offer, otherwise membership, traffic, identities,
// service rows and "Log Out".

#include "app/pages/account/account_ui.h"
#include "app/pages/account/account_widgets.h"
#include "app/pages/account/my_account_controller.h"
#include "tressel_utils/widgets/base_page_state.h"

#include <QPointer>

#include <functional>
#include <optional>

class AccountRow;
class QLabel;
class QPushButton;

class MyAccountView final : public AccountScaffold {
    Q_OBJECT
public:
    explicit MyAccountView(MyAccountController* controller, QWidget* parent = nullptr);

    MyAccountController* controller() const { return m_controller; }
    bool showsSignedOut() const { return m_signedOut; }
    int builds() const { return m_builds; }

    // Signed-out form.
    QPushButton* loginButton() const { return m_login; }
    // Signed-in form.
    MembershipBanner* banner() const { return m_banner; }
    QLabel* downstreamValue() const { return m_down; }
    QLabel* upstreamValue() const { return m_up; }
    AccountRow* accountRow() const { return m_accountRow; }
    AccountRow* emailRow() const { return m_emailRow; }
    AccountRow* phoneRow() const { return m_phoneRow; }
    AccountRow* latestVersionRow() const { return m_latestRow; }
    AccountRow* dailyRewardsRow() const { return m_dailyRow; }
    AccountRow* redeemRow() const { return m_redeemRow; }
    AccountRow* deleteRow() const { return m_deleteRow; }
    QPushButton* logoutButton() const { return m_logout; }

    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildSignedOut();
    QWidget* buildSignedIn();
    void onNotified();

    QPointer<MyAccountController> m_controller;
    QPointer<QWidget> m_content;
    int m_value = -1;
    int m_builds = 0;
    bool m_signedOut = true;
    QPointer<QPushButton> m_login;
    QPointer<MembershipBanner> m_banner;
    QPointer<QLabel> m_down;
    QPointer<QLabel> m_up;
    QPointer<AccountRow> m_accountRow;
    QPointer<AccountRow> m_emailRow;
    QPointer<AccountRow> m_phoneRow;
    QPointer<AccountRow> m_latestRow;
    QPointer<AccountRow> m_dailyRow;
    QPointer<AccountRow> m_redeemRow;
    QPointer<AccountRow> m_deleteRow;
    QPointer<QPushButton> m_logout;
};

class MyAccountDesktopPage final : public BasePageState<MyAccountController> {
    Q_OBJECT
public:
    explicit MyAccountDesktopPage(std::optional<int> pageIndex = std::nullopt, QWidget* parent = nullptr);
    std::optional<int> pageIndex() const override { return m_pageIndex; }
    MyAccountView* view() const { return m_view; }

protected:
    MyAccountController* createController() override;
    QWidget* providerStateBuild(MyAccountController* controller) override;

private:
    std::optional<int> m_pageIndex;
    MyAccountView* m_view = nullptr;
};

// Hands the account screens to the router and the shell.
class AccountPages final {
public:
    // The tab, "/myAccount", the identity and password forms, "/setResult" and
    // "/deviceManager". connection gives account deletion its way to the tunnel; ui the
    // screen actions the controllers use (the router, shell and overlays when none).
    static void registerPages(std::function<AccountConnection()> connection,
                              std::optional<AccountUi> ui = std::nullopt);
    // Controllers as the pages make them.
    static MyAccountController* makeMyAccountController();
    static void setConnectionProvider(std::function<AccountConnection()> connection);
    static std::optional<AccountUi> uiForPages();

    AccountPages() = delete;

private:
    static void setUi(std::optional<AccountUi> ui);
};
