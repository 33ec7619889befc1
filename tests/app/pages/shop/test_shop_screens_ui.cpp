// The shop tab and the three history screens on the real shell, router and overlays,
// offscreen against the devserver: every screen and dialog saved in both languages under
// <build>/screenshots/screens, and one end-to-end purchase that follows the payment page the
// browser would open.

#include "app/pages/index/index_page.h"
#include "app/pages/index/index_tabs.h"
#include "app/pages/shop/history_pages.h"
#include "app/pages/shop/shop_page.h"
#include "app/pages/shop/shop_view.h"
#include "app/pages/shop/widgets/product_cell.h"
#include "app/pages/home/remaining_time.h"
#include "app/pages/home/widgets/header_card.h"
#include "app/router/bottom_nav_utils.h"
#include "app/router/route_providers.h"
#include "app/router/route_register_impl.h"
#include "app/router/route_utils.h"
#include "app/router/app_router.h"
#include "app/widgets/bottom_sheet.h"
#include "app/widgets/copy_row.h"
#include "app/widgets/tab_pages.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/card_container.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/refresh_controller.h"
#include "common_widgets/text_field.h"
#include "engine/services.h"
#include "tressel_utils/widgets/route_navigator.h"

#include "shop_fixture.h"
#include "tests/support/ui_settle.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QSet>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <iostream>

using namespace shoptest;

namespace {

// Takes the place of the system browser. SetUp installs it through UrlUtil, so a payment link that
// the app opens lands in a list where the purchase test can read it and follow it by hand.
class RecordingLauncher final : public tressel::UrlLauncher {
public:
    // Returning true reports the page as opened, so the app carries on as it would after a
    // successful launch.
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// Toasts as they reach the overlay layer.
class ToastLog final : public QObject {
public:
    // The filter sits on the window itself, so it sees only direct children of that window. That
    // is why openShell passes the same window here and to DialogUtils::setHostWindow.
    explicit ToastLog(QWidget* window) { window->installEventFilter(this); }
    QStringList messages;

protected:
    // ChildPolished is used because ChildAdded arrives while the child is still in its base
    // constructor, when a cast to ToastOverlay would give null. The event is passed on to the base
    // class and never swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildPolished) {
            if (auto* t = qobject_cast<ToastOverlay*>(static_cast<QChildEvent*>(event)->child())) messages << t->message();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Fixture for the three tests below. It owns the launcher and the toast log, and drives one shell
// at a time through openShell and closeShell. Its helpers look widgets up by type and visibility
// rather than keeping pointers across screens.
class ShopScreens : public ShopFixture {
protected:
    void SetUp() override {
        ShopFixture::SetUp();
        UrlUtil::setLauncher(&m_launcher);
    }
    // The shell goes first, while the base fixture is still set up. The launcher is then taken out
    // of UrlUtil because it is a member of this fixture and dies with it, and the locale goes back
    // to English for whichever test runs next.
    void TearDown() override {
        closeShell();
        UrlUtil::setLauncher(nullptr);
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
        ShopFixture::TearDown();
    }

    // Builds a fresh shell in the given language and returns once the shop tab has loaded.
    // standardRows is the number of plan cells expected in the first group; pass 0 when the server
    // has been given a plan list that yields none.
    void openShell(LangType lang, int standardRows = 3) {
        // A test that loops over languages still has the previous shell open here. On the first
        // call there is none and closeShell returns at once.
        closeShell();
        AppLocale::setupLocale(LangTypes::locale(lang));
        m_lang = LangTypes::language(lang);
        // Routes, providers and tabs are kept in static registries, so all three are emptied
        // before the pages register again. The registrations below must be complete before
        // initRoute, and the navigator is fetched only after it.
        RouteRegisterImpl::instance().resetForTesting();
        RouteProviders::clearForTesting();
        IndexTabs::resetForTesting();
        IndexPage::provideRoute();
        ShopPage::registerTab();
        ShopPage::provideRoutes();
        RouteUtils::initRoute(AppRouteConfig::standard());
        m_nav = RouteRegisterImpl::instance().routeConfig()->navigator();
        // Without transitions a pushed or popped page is in its final place at once, so clicks and
        // screenshots do not meet a half-moved screen.
        m_nav->setTransitionDuration(0);
        m_nav->resize(960, 720);
        m_nav->show();
        DialogUtils::setHostWindow(m_nav);
        m_toasts = std::make_unique<ToastLog>(m_nav);
        settle();
        BottomNavUtils::jumpTo(1);
        // The checks run from left to right, each guarding the next: a visible shop, its first
        // group, then the controller and the cells. The loading check matters most for
        // standardRows 0, where an empty page would match the count before the answer has arrived.
        ASSERT_TRUE(waitFor([this, standardRows] {
            return shop() && shop()->groupPage(0) && !rc<ShopController>(shop())->isLoading() &&
                   shop()->groupPage(0)->cells().size() == standardRows;
        }));
    }
    // Undoes openShell. The toast log and the dialog host let go of the window before the
    // registries are reset, and settle then gives pending deletions a chance to run. It can be
    // called repeatedly, since a null m_nav ends it at once.
    void closeShell() {
        if (!m_nav) return;
        m_toasts.reset();
        DialogUtils::setHostWindow(nullptr);
        RouteRegisterImpl::instance().resetForTesting();
        IndexTabs::resetForTesting();
        RouteProviders::clearForTesting();
        settle();
        m_nav = nullptr;
    }

    static void settle() { testsupport::settleUi(3); }
    // Polls the predicate while the UI keeps running. It gives false when the limit passes,
    // without failing the test itself, so callers wrap it in an ASSERT.
    static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
        return testsupport::waitForUi(pred, limit, 3);
    }
    // First widget of type V under the shell that is really on show, or null. isVisible is false
    // when any ancestor is hidden, so pages on a hidden tab are passed over even though they still
    // exist as children.
    template <class V>
    V* visible() const {
        for (V* v : m_nav->findChildren<V*>()) {
            if (v->isVisible()) return v;
        }
        return nullptr;
    }
    // Returns null on a timeout, because the last poll leaves found empty. Callers check the
    // result before using it.
    template <class V>
    V* waitForVisible() {
        V* found = nullptr;
        waitFor([&] { return (found = visible<V>()) != nullptr; });
        return found;
    }
    ShopView* shop() const { return visible<ShopView>(); }

    // Saves the whole shell, or just the given widget. The short spin between the two settles lets
    // timer-driven changes finish and be painted. The language is added to the file name so that
    // the second pass does not overwrite the first.
    void screenshot(const QString& name, QWidget* what = nullptr) {
        settle();
        testsupport::spin(60ms);
        settle();
        const QString dir =
            QString::fromLocal8Bit(qgetenv("VELUNAR_BUILD_DIR")) + QStringLiteral("/screenshots/screens");
        QDir().mkpath(dir);
        const QString file = dir + QLatin1Char('/') + name + QLatin1Char('_') + m_lang + QStringLiteral(".png");
        ASSERT_TRUE((what ? what : m_nav.data())->grab().save(file)) << file.toStdString();
        std::cout << "screenshot: " << file.toStdString() << std::endl;
    }
    // Sends a real mouse press and release to the centre of the widget and lets the UI react. The
    // widget may be gone afterwards, as with a close button, so it is not touched again after the
    // click.
    static void click(QWidget* w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Closes the current sheet by its close icon and waits until no payment chooser is visible,
    // the chooser being the sheet these tests open.
    void closeSheet() {
        BottomSheet* sheet = BottomSheetMixin::currentSheet();
        ASSERT_TRUE(sheet);
        click(sheet->closeButton());
        ASSERT_TRUE(waitFor([this] { return !visible<PaymentChooserView>(); }));
    }
    // Waits by type instead of asking the view itself, because the view may already be deleted
    // once its close button has been clicked.
    template <class V>
    void closeDialog(V* view) {
        ASSERT_TRUE(view);
        click(view->closeButton());
        ASSERT_TRUE(waitFor([this] { return !visible<V>(); }));
    }
    void push(const QString& location) {
        RouteUtils::push(location);
        settle();
    }
    QString topRoute() const { return m_nav && m_nav->currentRoute() ? m_nav->currentRoute()->name() : QString(); }

    // A dialog sits in the middle of its overlay and every wrapped text in it has the height
    // it needs at its width (nothing cut off).
    static void expectWhole(QWidget* dialog) {
        ASSERT_TRUE(dialog);
        settle();
        const QWidget* overlay = dialog->parentWidget();
        ASSERT_TRUE(overlay);
        // The dialog's geometry and the overlay's rect share one coordinate system, as the overlay
        // is the parent. Only the horizontal centre is compared, and one pixel is allowed for
        // integer rounding.
        EXPECT_LE(std::abs(dialog->geometry().center().x() - overlay->rect().center().x()), 1)
            << dialog->objectName().toStdString();
        for (QLabel* l : dialog->findChildren<QLabel*>()) {
            // Hidden labels may never have been laid out and single-line labels have no wrapped
            // height to compare, so both are skipped.
            if (!l->isVisible() || !l->wordWrap()) continue;
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
        }
    }
    // Gives -1 when the card or the label is missing, which keeps that case apart from a real 0.
    // Text that is not a number also reads as 0.
    static int labelNumber(QWidget* card, const char* name) {
        auto* l = card ? card->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return l ? l->text().toInt() : -1;
    }

    // What the browser does with the payment page: load it and press its "Pay" button.
    static bool payInBrowser(const QUrl& link) {
        QNetworkAccessManager net;
        // Waits for one reply while the event loop runs, which the network code needs to make
        // progress. The body is read before the reply is scheduled for deletion. A failed request
        // gives an empty body, so the match below finds nothing and payInBrowser returns false.
        auto fetch = [&net](QNetworkReply* reply) {
            testsupport::spinUntil([reply] { return reply->isFinished(); });
            const QByteArray body = reply->readAll();
            const bool ok = reply->error() == QNetworkReply::NoError;
            reply->deleteLater();
            return ok ? body : QByteArray();
        };
        const QString page = QString::fromUtf8(fetch(net.get(QNetworkRequest(link))));
        const auto m = QRegularExpression(QStringLiteral("action=\"([^\"]+)\"")).match(page);
        if (!m.hasMatch()) return false;
        QNetworkRequest post(link.resolved(QUrl(m.captured(1))));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        // The body is empty, so everything that identifies the order has to be in the action's
        // address. Success is judged by the text of the answering page.
        return fetch(net.post(post, QByteArray())).contains("Payment received");
    }

    RecordingLauncher m_launcher;
    // QPointer turns null by itself if the navigator is destroyed, which topRoute and closeShell
    // check for.
    QPointer<RouteNavigator> m_nav;
    std::unique_ptr<ToastLog> m_toasts;
    // Language part of the screenshot file names, set by openShell.
    QString m_lang;
};

}  // namespace

// One long walk through the shop and the history screens, done once per language. Each step starts
// from the account state left by the step before, so the patches and refreshes must keep their
// order.
TEST_F(ShopScreens, EveryScreenAndDialogInBothLanguages) {
    signIn();
    // The ratio 0.5 comes back further down as the "50.0%" in the upgrade notice, and the unionpay
    // switch is on for a chooser with three methods.
    storeDisplayConfig({{"unionpayEnable", 1}, {"basicStandardPeriodRatio", "0.5"}});
    storeRate("7.2");
    for (LangType lang : {LangType::en, LangType::zhCN}) {
        // The first pass leaves the server's account in group 2. Without this reset the second
        // pass would meet the upgrade notice where it expects the chooser. refreshRecord then
        // brings the change to the app.
        s_server->patchUser("demo", {{"nodeGroup", "1"}});
        refreshRecord();
        openShell(lang);
        ShopView* view = shop();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->buyButton()->accessibleName(), S::current().buy());
        screenshot(QStringLiteral("tab1"));

        // The chooser with all three methods, Alipay marked.
        click(view->buyButton());
        auto* chooser = waitForVisible<PaymentChooserView>();
        ASSERT_TRUE(chooser);
        ASSERT_EQ(chooser->methodButtons().size(), 3);
        // The recommendation mark is drawn in red, not in the row's text colour.
        auto* mark = chooser->findChild<QLabel*>(QStringLiteral("recommendedMark"));
        ASSERT_TRUE(mark);
        // Only the mark is drawn, so red elsewhere in the row cannot satisfy the check. Black text
        // fails on its red value of 0 and a white background on its green value of 255; the scan
        // stops at the first pixel that passes.
        const QImage drawn = mark->grab().toImage();
        bool red = false;
        for (int y = 0; y < drawn.height() && !red; ++y) {
            for (int x = 0; x < drawn.width() && !red; ++x) {
                const QColor c = drawn.pixelColor(x, y);
                red = c.red() > 180 && c.green() < 120 && c.blue() < 120;
            }
        }
        EXPECT_TRUE(red) << "no red pixel in the mark";
        screenshot(QStringLiteral("tab1_chooser"));
        closeSheet();

        // The code dialog, then the confirmation of a good code.
        click(view->discountButton());
        auto* coupon = waitForVisible<CouponDialogView>();
        ASSERT_TRUE(coupon);
        QTest::keyClicks(coupon->field()->lineEdit(), QStringLiteral("SAVE10"));
        expectWhole(coupon);
        screenshot(QStringLiteral("tab1_coupon"));
        click(coupon->confirmButton());
        auto* confirm = waitForVisible<ConfirmPaymentView>();
        ASSERT_TRUE(confirm);
        EXPECT_TRUE(confirm->lines()[0].endsWith(QStringLiteral("$8.99"))) << confirm->lines()[0].toStdString();
        expectWhole(confirm);
        screenshot(QStringLiteral("tab1_confirm"));
        closeDialog(confirm);

        // A Lite member with time left buying Standard.
        s_server->patchUser("demo", {{"nodeGroup", "2"}});
        refreshRecord();
        click(view->buyButton());
        auto* upgrade = waitForVisible<UpgradeNoticeView>();
        ASSERT_TRUE(upgrade);
        EXPECT_TRUE(upgrade->textLabel()->text().contains(QStringLiteral("50.0%")));
        expectWhole(upgrade);
        screenshot(QStringLiteral("tab1_upgrade"));
        // The mask does not close this notice; only its button or close icon does.
        QTest::mouseClick(upgrade->parentWidget(), Qt::LeftButton, {}, QPoint(4, 4));
        settle();
        ASSERT_TRUE(visible<UpgradeNoticeView>());
        // Confirming the notice does not end the purchase but leads on to the payment chooser.
        click(upgrade->confirmButton());
        ASSERT_TRUE(waitForVisible<PaymentChooserView>());
        closeSheet();

        // A guest account (no e-mail, phone or user name) is asked to set a password first.
        storeRecord(Json{{"nodeGroup", "1"}, {"expireTime", 0}});
        // Forgets earlier traffic, so the check for purchase requests below covers only what this
        // click causes.
        s_server->clearRequests();
        click(view->buyButton());
        auto* guest = waitForVisible<GuestNoticeView>();
        ASSERT_TRUE(guest);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(guest->setUpButton())->text(QAccessible::Name), S::current().set_up_now());
        expectWhole(guest);
        screenshot(QStringLiteral("tab1_guest"));
        click(guest->setUpButton());
        // Both conditions are needed: the notice has closed and the account screen is the top
        // route.
        ASSERT_TRUE(waitFor([this] { return !visible<GuestNoticeView>() && topRoute() == QStringLiteral("StateRoute_myAccount"); }))
            << topRoute().toStdString();
        EXPECT_FALSE(visible<PaymentChooserView>());
        EXPECT_TRUE(s_server->requests(kPurchasePath).empty());
        RouteUtils::pop();
        settle();
        // Replaces the guest record with the signed-in account again, which the remaining screens
        // are opened with.
        refreshRecord();

        push(QStringLiteral("/myOrder"));
        auto* orders = waitForVisible<MyOrderPage>();
        ASSERT_TRUE(orders);
        ASSERT_TRUE(waitFor([orders] { return orders->listHolder() && !orders->emptyLabel(); }));
        screenshot(QStringLiteral("myOrder"));
        RouteUtils::pop();
        settle();

        push(QStringLiteral("/redeemCode"));
        auto* redeem = waitForVisible<RedeemCodePage>();
        ASSERT_TRUE(redeem);
        ASSERT_TRUE(waitFor([redeem] { return redeem->listHolder() != nullptr; }));
        // The empty state is saved only if it is there. On the second language pass the history
        // can already hold the code redeemed in the first.
        if (redeem->emptyLabel()) screenshot(QStringLiteral("redeemCode_empty"));
        click(redeem->addButton());
        auto* dialog = waitForVisible<RedeemCodeDialogView>();
        ASSERT_TRUE(dialog);
        QTest::keyClicks(dialog->field()->lineEdit(), QStringLiteral("VELUNAR-7DAYS"));
        expectWhole(dialog);
        screenshot(QStringLiteral("redeemCode_dialog"));
        click(dialog->confirmButton());
        // Also waits for the toast to leave, hence the longer limit, so that it does not cover the
        // list in the screenshot.
        ASSERT_TRUE(waitFor([this, redeem] { return !redeem->emptyLabel() && !visible<ToastOverlay>(); }, 20s));
        screenshot(QStringLiteral("redeemCode"));
        RouteUtils::pop();
        settle();

        push(QStringLiteral("/myBenefits"));
        auto* perks = waitForVisible<MyBenefitsPage>();
        ASSERT_TRUE(perks);
        ASSERT_TRUE(waitFor([perks] { return perks->rows().size() == 2; }));
        screenshot(QStringLiteral("myBenefits"));
        click(perks->rows()[0]);
        auto* detail = waitForVisible<BenefitDetailView>();
        ASSERT_TRUE(detail);
        ASSERT_EQ(detail->copyRows().size(), 4);
        expectWhole(detail);
        screenshot(QStringLiteral("myBenefits_detail"));
        // Clicking a copy row puts its value on the clipboard, which is compared with the member
        // name expected in the first row.
        click(detail->copyRows()[0]);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("velunar-member-01"));
        closeDialog(detail);
        RouteUtils::pop();
        settle();
    }
}

// Covers the shop with no plans, the chooser with no methods and the order history with no orders,
// then recovers by a refresh. The shell of the last language stays open for the part after the
// loop.
TEST_F(ShopScreens, EmptyStatesLeadBackToTheShop) {
    signIn("expired");
    // All payment switches off: the chooser has only its title and close icon.
    storeDisplayConfig({{"alipayEnable", 0}, {"wechatpayEnable", 0}, {"unionpayEnable", 0}});
    // A value of the wrong type in place of the plan list. The shop is expected to treat it as no
    // plans and show its empty text, which is why openShell waits for 0 rows.
    setPlans("not a list");
    for (LangType lang : {LangType::en, LangType::zhCN}) {
        openShell(lang, 0);
        ShopGroupPage* page = shop()->groupPage(0);
        ASSERT_TRUE(page->emptyLabel());
        EXPECT_EQ(page->emptyLabel()->text(), S::current().no_plans());
        screenshot(QStringLiteral("tab1_empty"));

        // Keyboard: the tab titles, the policy links and both bar buttons are in the Tab chain.
        QSet<QWidget*> reached;
        shop()->tabs()->tabBar()->button(0)->setFocus();
        // Collects each focused widget before pressing Tab on it. A set is enough because only
        // membership is checked: the order does not matter, nor do repeats once the focus wraps
        // around.
        for (int i = 0; i < 30; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_TRUE(reached.contains(shop()->discountButton()));
        EXPECT_TRUE(reached.contains(shop()->buyButton()));

        s_server->clearRequests();
        click(shop()->buyButton());
        ASSERT_TRUE(waitFor([] { return BottomSheetMixin::currentSheet() != nullptr; }));
        auto* rows = waitForVisible<PaymentChooserView>();
        ASSERT_TRUE(rows);
        // The sheet still opens with no method on offer, and closing it must not send a purchase
        // request.
        EXPECT_TRUE(rows->methodButtons().isEmpty());
        screenshot(QStringLiteral("tab1_chooser_empty"));
        closeSheet();
        EXPECT_TRUE(s_server->requests(kPurchasePath).empty());

        // No orders: "Subscribe Now" closes the screen and opens the shop tab.
        BottomNavUtils::jumpTo(0);
        push(QStringLiteral("/myOrder"));
        auto* orders = waitForVisible<MyOrderPage>();
        ASSERT_TRUE(orders);
        ASSERT_TRUE(waitFor([orders] { return orders->emptyButton() != nullptr; }));
        EXPECT_EQ(orders->emptyButton()->accessibleName(), S::current().nowSubscribe());
        screenshot(QStringLiteral("myOrder_empty"));
        click(orders->emptyButton());
        ASSERT_TRUE(waitFor([this] { return !visible<MyOrderPage>() && shop(); }));
    }

    // Pulling the list down loads the plans again and ends the indicator.
    s_server->control("DELETE", "plans");
    ShopGroupPage* page = shop()->groupPage(0);
    RefreshController* pull = page->refreshController();
    pull->requestRefresh();
    // Checked before any events run, so the refresh must be marked as started within
    // requestRefresh itself. The wait below then needs both the new rows and the end of the
    // indicator.
    EXPECT_TRUE(pull->isRefreshing());
    ASSERT_TRUE(waitFor([page, pull] { return page->cells().size() == 3 && !pull->isRefreshing(); }));
    EXPECT_FALSE(page->emptyLabel());

    // The plan rows are in the Tab chain, and Space selects the focused one.
    QSet<QWidget*> chain;
    shop()->tabs()->tabBar()->button(0)->setFocus();
    for (int i = 0; i < 30; ++i) {
        chain.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* cell : page->cells()) EXPECT_TRUE(chain.contains(cell)) << cell->accessibleName().toStdString();
    QWidget* second = page->cells()[1];
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Space);
    // The index counts from 0, so 1 is the second row. The cell is fetched from the page again
    // afterwards instead of reusing the earlier pointer.
    ASSERT_TRUE(waitFor([this] { return rc<ShopController>(shop())->standardIndex() == 1; }));
    EXPECT_TRUE(static_cast<ProductCell*>(page->cells()[1])->isSelected());
}

// Follows one purchase from choosing the plan to the credited time, then redeems a code twice. The
// expiry time is read before and after each stage, so the tests of the amounts build on one
// another.
TEST_F(ShopScreens, BuyAPlanWithACodePayInTheBrowserAndRedeemTwice) {
    s_server->patchUser("demo", {{"nodeGroup", "1"}});
    signIn();
    storeDisplayConfig();
    openShell(LangType::en);
    ShopView* view = shop();
    // Expiry in milliseconds since the epoch, the baseline for the comparisons after payment.
    const qint64 before = UserInfoStorage::loadUserInfo()->expireTime->toInt();

    // Pick the yearly plan and apply its code.
    ShopGroupPage* standard = view->groupPage(0);
    click(standard->cells()[2]);
    ASSERT_TRUE(waitFor([standard] { return static_cast<ProductCell*>(standard->cells()[2])->isSelected(); }));
    click(view->discountButton());
    auto* coupon = waitForVisible<CouponDialogView>();
    ASSERT_TRUE(coupon);
    QTest::keyClicks(coupon->field()->lineEdit(), QStringLiteral("SAVE10"));
    click(coupon->confirmButton());
    // The code belongs to another plan: the dialog stays with the service's message.
    ASSERT_TRUE(waitFor([this] { return !m_toasts->messages.isEmpty(); }));
    EXPECT_TRUE(m_toasts->messages.last().contains(QStringLiteral("does not apply")));
    EXPECT_TRUE(visible<CouponDialogView>());
    // keyClicks types into the existing text, so without clearing the field would hold
    // "SAVE10SAVE20".
    coupon->field()->lineEdit()->clear();
    QTest::keyClicks(coupon->field()->lineEdit(), QStringLiteral("SAVE20"));
    click(coupon->confirmButton());
    auto* confirm = waitForVisible<ConfirmPaymentView>();
    ASSERT_TRUE(confirm);
    // The amount and the discount add up to 79.99: 79.99 - 16.00 = 63.99. The first line uses a
    // full-width colon and the other an ASCII one, and the comparison is exact.
    EXPECT_EQ(confirm->lines()[0], S::current().payAmount() + QStringLiteral("：$63.99"));
    EXPECT_EQ(confirm->lines()[2], S::current().discountAmount() + QStringLiteral(": -$16.00"));
    click(confirm->payButton());
    auto* chooser = waitForVisible<PaymentChooserView>();
    ASSERT_TRUE(chooser);
    click(chooser->methodButtons()[0]);
    // The link reaches the launcher some time after the click, so the test waits for it before
    // reading the first entry.
    ASSERT_TRUE(waitFor([this] { return !m_launcher.opened.isEmpty(); }));
    const QUrl link = m_launcher.opened[0];
    EXPECT_TRUE(link.toString().startsWith(origin() + QStringLiteral("/pay?order="))) << link.toString().toStdString();
    screenshot(QStringLiteral("e2e_after_pay_now"));

    // Nothing is credited until the page is paid.
    refreshRecord();
    EXPECT_EQ(UserInfoStorage::loadUserInfo()->expireTime->toInt(), before);
    // The home screen's membership card, before and after.
    auto homeCard = [this](const QString& shot) {
        HeaderSection header(nullptr);
        header.resize(560, 150);
        header.show();
        settle();
        EXPECT_EQ(header.kind(), HeaderSection::Kind::membership);
        const int days = labelNumber(header.card(), "remainingNumber");
        if (!shot.isEmpty()) screenshot(shot, &header);
        return days;
    };
    const int daysBefore = homeCard(QString());
    ASSERT_TRUE(payInBrowser(link));
    // The payment was made outside the app, so its stored record changes only once it is fetched
    // again.
    refreshRecord();
    const qint64 after = UserInfoStorage::loadUserInfo()->expireTime->toInt();
    // 365 days are 31,536,000,000 ms, with 10 seconds of slack. Measuring from the old expiry
    // shows that the year is added to the time left and does not replace it.
    EXPECT_NEAR(double(after - before), 365.0 * 86400000, 10000);
    const RemainingTime left = RemainingTime::fromMs(after - QDateTime::currentMSecsSinceEpoch());
    EXPECT_GE(left.days, 365);
    const int daysAfter = homeCard(QStringLiteral("e2e_home_card"));
    EXPECT_EQ(daysAfter, left.days);
    // 364 rather than 365, because the card shows whole days and time passes between the two
    // readings. If a day boundary falls between them, 10 days before can become 374 after.
    EXPECT_GE(daysAfter - daysBefore, 364) << daysBefore << " -> " << daysAfter;

    push(QStringLiteral("/myOrder"));
    auto* orders = waitForVisible<MyOrderPage>();
    ASSERT_TRUE(orders);
    // Two cards are expected, one already in the history and the new order, which must come first.
    ASSERT_TRUE(waitFor([orders] { return orders->listHolder() && orders->listHolder()->findChildren<CardContainer*>().size() == 2; }));
    const QString newest = orders->listHolder()->findChildren<CardContainer*>()[0]->accessibleName();
    EXPECT_TRUE(newest.contains(QStringLiteral("Yearly"))) << newest.toStdString();
    EXPECT_TRUE(newest.contains(QStringLiteral("63.99"))) << newest.toStdString();
    screenshot(QStringLiteral("e2e_myOrder"));
    RouteUtils::pop();
    settle();

    push(QStringLiteral("/redeemCode"));
    auto* redeem = waitForVisible<RedeemCodePage>();
    ASSERT_TRUE(redeem);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Drops the toasts of the purchase or of the first attempt, so the wait below ends only on
        // the answer to this one.
        m_toasts->messages.clear();
        click(redeem->addButton());
        auto* dialog = waitForVisible<RedeemCodeDialogView>();
        ASSERT_TRUE(dialog);
        QTest::keyClicks(dialog->field()->lineEdit(), QStringLiteral("VELUNAR-30DAYS"));
        click(dialog->confirmButton());
        ASSERT_TRUE(waitFor([this] { return !m_toasts->messages.isEmpty(); }));
        if (attempt == 0) {
            EXPECT_EQ(m_toasts->messages.last(), QStringLiteral("success"));
            ASSERT_TRUE(waitFor([redeem] { return !redeem->emptyLabel() && redeem->listHolder(); }));
        } else {
            EXPECT_TRUE(m_toasts->messages.last().contains(QStringLiteral("already been used")));
            screenshot(QStringLiteral("e2e_redeem_again"));
        }
    }
    refreshRecord();
    // 30 days are 2,592,000,000 ms. Two attempts were made, so a second credit would show as 60
    // days and fail here.
    EXPECT_NEAR(double(UserInfoStorage::loadUserInfo()->expireTime->toInt() - after), 30.0 * 86400000, 10000);
}
