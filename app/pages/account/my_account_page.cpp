/*
 * Builds the account view from the controller's current state and replaces all of it whenever that
 * state or the language changes, instead of patching single rows. A controller notification or a
 * language change leads to rebuild(), which drops the old content, picks the signed-in or
 * signed-out form and gives focus back. Taps go the other way, through guarded handlers into the
 * controller. The static functions at the end hold the process-wide connection provider and screen
 * actions, which have to be set before a controller is made to have an effect on it.
 */
#include "app/pages/account/my_account_page.h"

#include "app/app_utils/storage/config_storage.h"
#include "app/pages/index/index_tabs.h"
#include "app/router/placeholder_page.h"
#include "app_assets/s.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/package_utils.h"
#include "common_utils/utils/throttle.h"
#include "common_widgets/primary_button.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace account_style;

namespace {

// A function-local static is constructed on first use, so it can be set from any start-up code. It
// stays empty until setConnectionProvider() writes through the returned reference.
std::function<AccountConnection()>& connectionProvider() {
    static std::function<AccountConnection()> f;
    return f;
}

// No value here is passed on as no value in the controller's options, which selects the standard
// screen actions.
std::optional<AccountUi>& pagesUi() {
    static std::optional<AccountUi> ui;
    return ui;
}

// One traffic figure on a white tile.
class TrafficTile final : public QWidget {
public:
    // valueLabel is written without a null check, so callers have to pass a real address. The
    // accessible name is put together once from title and value; a new figure reaches it because
    // the page builds new tiles.
    TrafficTile(const QString& title, const QString& value, QLabel** valueLabel, QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 14, 18, 14);
        column->setSpacing(4);
        column->addWidget(label(title, 13, QFont::Normal, kMuted, this));
        auto* v = label(value, 20, QFont::Bold, kPrimary, this);
        column->addWidget(v);
        *valueLabel = v;
        setAccessibleName(title + QLatin1Char(' ') + value);
    }

protected:
    // The half-pixel inset keeps the smoothed edge inside the widget: a 200 by 80 tile is filled
    // from 0.5 to 199.5 across and 0.5 to 79.5 down. The corners outside the path stay unpainted
    // and show the page behind.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, Qt::white);
    }
};

}  // namespace

MyAccountView::MyAccountView(MyAccountController* controller, QWidget* parent)
    : AccountScaffold(S::current().myAccount(), parent), m_controller(controller) {
    setObjectName(QStringLiteral("myAccountView"));
    // Without a controller the view still builds, with empty traffic texts and "not set" rows, but
    // nothing notifies it.
    if (m_controller) m_controller->addListener(this, [this] { onNotified(); });
    rebuild();
}

// Compares the value for the controller's ids with the one the last rebuild stored. If they are
// equal, the notification concerned something else, and the widgets and the focus stay as they
// are.
void MyAccountView::onNotified() {
    if (!m_controller) return;
    const int value = m_controller->getMultiIdValue(m_controller->shouldNotifyIds());
    if (value != m_value) rebuild();
}

void MyAccountView::rebuild() {
    // The focused widget is about to be thrown away, so it is remembered by object name. If the
    // focus is outside this content, the name stays empty and the rebuild does not pull the focus
    // in.
    const QString focused = QApplication::focusWidget() && m_content && m_content->isAncestorOf(QApplication::focusWidget())
                                ? QApplication::focusWidget()->objectName()
                                : QString();
    if (m_content) {
        // Deletion is deferred because a rebuild can be reached from a click on a button inside
        // this content, which must outlive its own signal. Hiding it at once takes it out of the
        // layout's space until then.
        m_content->hide();
        m_content->deleteLater();
    }
    if (m_controller) m_value = m_controller->getMultiIdValue(m_controller->shouldNotifyIds());
    ++m_builds;
    appBar()->setTitle(S::current().myAccount());
    m_signedOut = !MyAccountController::signedIn();
    m_content = m_signedOut ? buildSignedOut() : buildSignedIn();
    body()->addWidget(m_content);
    // The search covers the new content only. A row that no longer exists, such as the phone row
    // after a change of language, simply gets no focus.
    if (!focused.isEmpty()) {
        if (auto* w = m_content->findChild<QWidget*>(focused)) w->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* MyAccountView::buildSignedOut() {
    const S s = S::current();
    auto* box = new QWidget(bodyWidget());
    box->setObjectName(QStringLiteral("signedOutForm"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 80, 0, 0);
    column->setSpacing(18);
    auto* text = label(s.not_logged_in(), 18, QFont::DemiBold, kMuted, box);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* login = new PrimaryButton(s.login_now(), box);
    login->setObjectName(QStringLiteral("loginNow"));
    login->setAccessibleName(s.login_now());
    login->setMinimumWidth(200);
    // The handler copies the QPointer, so a click after the controller is gone does nothing.
    connect(login, &QPushButton::clicked, this, [c = m_controller] {
        if (c) c->ui().push(QStringLiteral("/login"), {});
    });
    column->addWidget(login, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_login = login;
    return box;
}

QWidget* MyAccountView::buildSignedIn() {
    const S s = S::current();
    MyAccountController* c = m_controller;
    auto* box = new QWidget(bodyWidget());
    box->setObjectName(QStringLiteral("signedInForm"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // One guarded pointer is copied into every handler below, since the widgets may outlive the
    // controller.
    QPointer<MyAccountController> ctl(c);
    m_banner = new MembershipBanner(throttle([ctl] {
                                        if (ctl) ctl->renewNow();
                                    }),
                                    box);
    column->addWidget(m_banner);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(14);
    QLabel* down = nullptr;
    QLabel* up = nullptr;
    auto* downTile = new TrafficTile(s.downstream(), c ? c->downstreamText() : QString(), &down, box);
    downTile->setObjectName(QStringLiteral("downstreamTile"));
    auto* upTile = new TrafficTile(s.upstream(), c ? c->upstreamText() : QString(), &up, box);
    upTile->setObjectName(QStringLiteral("upstreamTile"));
    tiles->addWidget(downTile, 1);
    tiles->addWidget(upTile, 1);
    column->addLayout(tiles);
    m_down = down;
    m_up = up;

    // A copy of the record, or none without a controller. Each has...() check below runs before
    // info is dereferenced and is true only when a record exists.
    const auto info = c ? c->userInfo() : std::nullopt;
    auto* identities = new RowGroup(box);
    identities->setObjectName(QStringLiteral("identityRows"));
    m_accountRow = new AccountRow(s.account(), c && c->hasAccount() ? *info->username : s.notSet(), true, identities);
    m_accountRow->setObjectName(QStringLiteral("accountRow"));
    connect(m_accountRow, &QAbstractButton::clicked, this, [ctl] {
        if (ctl) ctl->tapAccountRow();
    });
    identities->addRow(m_accountRow);
    m_emailRow = new AccountRow(s.email(), c && c->hasEmail() ? *info->email : s.notSet(), true, identities);
    m_emailRow->setObjectName(QStringLiteral("emailRow"));
    connect(m_emailRow, &QAbstractButton::clicked, this, [ctl] {
        if (ctl) ctl->tapEmailRow();
    });
    identities->addRow(m_emailRow);
    // Cleared by hand: the previous row is only scheduled for deletion, so the QPointer would
    // still lead to that hidden row when no new one is made.
    m_phoneRow = nullptr;
    if (MyAccountController::showsPhoneRow()) {
        m_phoneRow = new AccountRow(s.phone(), c && c->hasMobile() ? *info->phonenumber : s.notSet(), true, identities);
        m_phoneRow->setObjectName(QStringLiteral("phoneRow"));
        connect(m_phoneRow, &QAbstractButton::clicked, this, [ctl] {
            if (ctl) ctl->tapPhoneRow();
        });
        identities->addRow(m_phoneRow);
    }
    column->addWidget(identities);

    auto* services = new RowGroup(box);
    services->setObjectName(QStringLiteral("serviceRows"));
    auto* current = new AccountRow(s.currentVersion(), PackageUtils::version(), false, services);
    current->setObjectName(QStringLiteral("currentVersionRow"));
    services->addRow(current);
    // Cleared for the same reason as the phone row.
    m_latestRow = nullptr;
    if (MyAccountController::showsLatestVersion()) {
        m_latestRow = new AccountRow(s.latestVersion(), ConfigStorage::lastVersion(), true, services);
        m_latestRow->setObjectName(QStringLiteral("latestVersionRow"));
        connect(m_latestRow, &QAbstractButton::clicked, this, [ctl] {
            if (ctl) ctl->upgradeVersion();
        });
        services->addRow(m_latestRow);
    }
    m_dailyRow = new AccountRow(s.dailySignIn(), QString(), true, services);
    m_dailyRow->setObjectName(QStringLiteral("dailyRewardsRow"));
    connect(m_dailyRow, &QAbstractButton::clicked, this, [ctl] {
        if (ctl) ctl->tapDailyRewards();
    });
    services->addRow(m_dailyRow);
    m_redeemRow = new AccountRow(s.redemptionCode(), QString(), true, services);
    m_redeemRow->setObjectName(QStringLiteral("redeemCodeRow"));
    connect(m_redeemRow, &QAbstractButton::clicked, this, [ctl] {
        if (ctl) ctl->tapRedeemCode();
    });
    services->addRow(m_redeemRow);
    // Mind the names: signOut, both as text and as controller method, is the account deletion.
    // Plain signing out is logOut(), on the button below.
    m_deleteRow = new AccountRow(s.signOut(), QString(), true, services);
    m_deleteRow->setObjectName(QStringLiteral("deleteAccountRow"));
    m_deleteRow->setTitleColor(kRed);
    connect(m_deleteRow, &QAbstractButton::clicked, this, [ctl] {
        // The returned task is dropped on purpose of the call style: a QCoro task starts at once
        // and runs on without its handle.
        if (ctl) ctl->signOut();
    });
    services->addRow(m_deleteRow);
    column->addWidget(services);

    auto* logout = new PrimaryButton(s.logout(), box);
    logout->setObjectName(QStringLiteral("logoutButton"));
    logout->setAccessibleName(s.logout());
    logout->setColor(kPrimary);
    connect(logout, &QPushButton::clicked, this, throttle([ctl] {
                if (ctl) ctl->logOut();
            }));
    column->addWidget(logout);
    column->addStretch(1);
    m_logout = logout;
    // The signed-out form may still be waiting for deletion, so its button is forgotten here.
    m_login = nullptr;
    return box;
}

void MyAccountView::changeEvent(QEvent* event) {
    // The texts are read only while building, and the phone row depends on the language, so a
    // rebuild covers both.
    if (event->type() == QEvent::LanguageChange) rebuild();
    AccountScaffold::changeEvent(event);
}

// ---- the shell's tab ----

MyAccountDesktopPage::MyAccountDesktopPage(std::optional<int> pageIndex, QWidget* parent)
    : BasePageState<MyAccountController>(parent), m_pageIndex(pageIndex) {
    setObjectName(QStringLiteral("myAccountDesktopPage"));
}

MyAccountController* MyAccountDesktopPage::createController() {
    return AccountPages::makeMyAccountController();
}

QWidget* MyAccountDesktopPage::providerStateBuild(MyAccountController* controller) {
    // Created without a parent and handed to the caller; m_view is a plain pointer kept for
    // view().
    m_view = new MyAccountView(controller);
    return m_view;
}

// ---- registration ----

MyAccountController* AccountPages::makeMyAccountController() {
    MyAccountController::Options o;
    o.ui = uiForPages();
    // The provider is called once for every controller made. Without a provider the options keep a
    // default-constructed connection.
    if (connectionProvider()) o.connection = connectionProvider()();
    return new MyAccountController(std::move(o));
}

void AccountPages::setConnectionProvider(std::function<AccountConnection()> connection) {
    // Only stored here, not called; controllers that already exist keep the connection they were
    // given.
    connectionProvider() = std::move(connection);
}

void AccountPages::setUi(std::optional<AccountUi> ui) {
    pagesUi() = std::move(ui);
}

std::optional<AccountUi> AccountPages::uiForPages() {
    return pagesUi();
}
