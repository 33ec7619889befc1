/*
 * Loads the plans, splits them by shopGroup into two lists with a selection each, and runs the
 * purchase and discount flows as coroutines. initDistributeInfo fills the lists from
 * getDistributeItems and then notifies the page. buyProduct ends in distributionPay, which opens
 * the payment page; discountBuyAction gathers a code and a confirmation first and then enters
 * buyProduct. The controller can be destroyed while a coroutine waits, so the member coroutines
 * hold a QPointer to it and test that before touching members after an await.
 */
#include "app/pages/shop/shop_controller.h"

#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "common_utils/network/json_limits.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/storage_util.h"

#include <QLoggingCategory>
#include <QPointer>

#include <cmath>

Q_LOGGING_CATEGORY(lcShop, "velunar.shop")

namespace {

// Surrounding blanks are dropped and the C locale applies: " 7.2 " gives 7.2, while "7,2" and an
// empty text give none, so a caller can tell a bad value from a real 0.
std::optional<double> parseDecimal(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

// The fallback may belong to the other group; initDistributeInfo relies on that for a group
// without plans.
std::optional<ProductItem> firstOr(const std::vector<ProductItem>& list, const std::optional<ProductItem>& fallback) {
    return list.empty() ? fallback : std::optional<ProductItem>(list.front());
}

}  // namespace

// ---- DistributionMixin ----

QCoro::Task<std::optional<std::vector<ProductItem>>> DistributionMixin::getDistributeItems() {
    const ResResult result = co_await RequestManager::paymentShop();
    // An empty list and none mean different things to initDistributeInfo: the empty list replaces
    // both stored lists, none leaves them as they are.
    if (!result.isSuccess()) co_return std::vector<ProductItem>{};
    const auto rate = parseDecimal(ConfigStorage::currencyRate());
    if (!rate) {
        qCWarning(lcShop) << "stored currency rate is not a number; plans not replaced";
        co_return std::nullopt;
    }
    const Json data = result.payload();
    if (!data.is_array()) {
        qCWarning(lcShop) << "plan list is not a list";
        co_return std::vector<ProductItem>{};
    }
    const double r = *rate;
    co_return modelsFrom<ProductItem>(data, [r](const Json& e) { return ProductItem::fromJson(e, r); });
}

// The arguments are taken by value because the coroutine frame must own them across the request.
// The reply is narrowed step by step: null or empty text, then text holding JSON, then an object,
// then its gateway_link. Each failed step shows one toast and ends the flow, so openUri is reached
// only with a checked link.
QCoro::Task<void> DistributionMixin::distributionPay(ShopUi ui, QString coupon, QString gateway, QString productId) {
    const ResResult result = co_await RequestManager::paymentPurchase(productId, gateway, coupon);
    if (!result.isSuccess()) {
        ui.showToast(result.msg());
        co_return;
    }
    Json data = result.payload();
    if (data.is_null() || (data.is_string() && data.get<std::string>().empty())) {
        ui.showToast(kPayDataError);
        co_return;
    }
    if (data.is_string()) {
        // Text inside a reply is outside JSON too: the same depth limit as a reply body.
        data = JsonLimits::parse<Json>(data.get<std::string>());
        // A discarded value marks text that did not parse; it must be caught before data is used
        // as an object.
        if (data.is_discarded()) {
            ui.showToast(kPayParseError);
            co_return;
        }
    }
    if (!data.is_object()) {
        ui.showToast(kPayParseError);
        co_return;
    }
    const auto it = data.find("gateway_link");
    // The order of the tests matters: the iterator may be dereferenced only after the end() test,
    // and get<std::string>() throws on a value that is not a string.
    if (it == data.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
        ui.showToast(kPayLinkEmpty);
        co_return;
    }
    if (!it->is_string()) {
        ui.showToast(kPayParseError);
        co_return;
    }
    // The address comes from outside: only a web page may be opened, never a local
    // program or file.
    const QUrl link(QString::fromStdString(it->get<std::string>()), QUrl::StrictMode);
    const QString scheme = link.scheme().toLower();
    // The scheme alone is not enough: "https:pay" parses with the scheme https but has no host, so
    // it is refused as well.
    if (!link.isValid() || link.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(lcShop) << "payment link refused, scheme:" << scheme;
        ui.showToast(kPayParseError);
        co_return;
    }
    ui.openUri(link);
}

// ---- ShopController ----

ShopController::ShopController(QObject* parent) : ShopController(ShopUi::standard(), parent) {}

ShopController::ShopController(ShopUi ui, QObject* parent) : BaseController(parent), m_ui(std::move(ui)) {}

QStringList ShopController::shouldNotifyIds() const {
    return {kUpdateCheckBox, kUpdateBuyTips, kUpdateStandardList, kUpdateLiteList};
}

void ShopController::onPageInit() {
    BaseController::onPageInit();
    QPointer<ShopController> self(this);
    // A language change fetches the plans again instead of only redrawing them. The returned task
    // is dropped here and below: a QCoro task starts at once and runs on without being awaited.
    observeEvent<LanguageEvent>([self](const LanguageEvent&) {
        if (self) self->initDistributeInfo();
    });
    initDistributeInfo();
}

void ShopController::onPageStart() {
    notifySingleListener(kUpdateBuyTips);
}

// m_loading is true from the call until the reply. When the rate is unusable the lists and
// selections stay and only plansLoaded(false) is emitted; otherwise the lists are replaced, the
// page is notified and plansLoaded(true) follows.
QCoro::Task<void> ShopController::initDistributeInfo() {
    QPointer<ShopController> self(this);
    m_loading = true;
    auto items = co_await getDistributeItems();
    if (!self) co_return;
    m_loading = false;
    if (!items) {
        Q_EMIT plansLoaded(false);
        co_return;
    }
    std::vector<ProductItem> standard, lite;
    for (const ProductItem& p : *items) {
        // A plan of another group enters neither list, though as the first of the answer it can
        // still become the fallback below.
        if (p.shopGroup == 1) standard.push_back(p);
        else if (p.shopGroup == 2) lite.push_back(p);
    }
    // From here to the notification nothing is awaited, so listeners see lists and selected items
    // of the same load.
    m_standardList = std::move(standard);
    m_liteList = std::move(lite);
    // Each group selects its first plan, or the answer's first plan when it has none. The
    // selected indices stay as they were.
    const std::optional<ProductItem> first =
        items->empty() ? std::nullopt : std::optional<ProductItem>(items->front());
    // With the answer A (group 2), B (group 1), C (group 1) the selected items are B for Standard
    // and A for Lite. With A alone, Standard gets A too although its list is empty.
    m_standardItem = firstOr(m_standardList, first);
    m_liteItem = firstOr(m_liteList, first);
    notifyMultiListeners({kUpdateStandardList, kUpdateLiteList});
    Q_EMIT plansLoaded(true);
}

// Index and item change together, so planAtSelection and selectedItem name the same plan after a
// click. An index outside the list changes nothing and notifies nobody.
void ShopController::onStandardSelectItem(int index) {
    if (index < 0 || index >= int(m_standardList.size())) return;
    m_standardIndex = index;
    m_standardItem = m_standardList[size_t(index)];
    notifySingleListener(kUpdateStandardList);
}

void ShopController::onLiteSelectItem(int index) {
    if (index < 0 || index >= int(m_liteList.size())) return;
    m_liteIndex = index;
    m_liteItem = m_liteList[size_t(index)];
    notifySingleListener(kUpdateLiteList);
}

// selectedItem, planAtSelection and needsUpgradeNotice answer for the new group from here on. Each
// group keeps its own index and item, so switching back finds the earlier choice.
void ShopController::onTabChanged(int index) {
    m_currentGroup = groupTypeFromIndex(index);
    notifySingleListener(m_currentGroup == GroupType::standard ? kUpdateStandardList : kUpdateLiteList);
}

// Returned as a copy, so a flow can keep its plan across awaits while a reload replaces the
// members.
std::optional<ProductItem> ShopController::selectedItem() const {
    return m_currentGroup == GroupType::standard ? m_standardItem : m_liteItem;
}

std::optional<ProductItem> ShopController::planAtSelection() const {
    const auto& list = m_currentGroup == GroupType::standard ? m_standardList : m_liteList;
    const int index = m_currentGroup == GroupType::standard ? m_standardIndex : m_liteIndex;
    // The index survives a reload and the new list may be shorter: index 3 with two plans left
    // gives none, and buyProduct then stops without a purchase.
    if (index < 0 || index >= int(list.size())) return std::nullopt;
    return list[size_t(index)];
}

QString ShopController::upgradeRatioText() {
    const auto config = DisplayStorage::loadDisplayConfig();
    // A missing configuration and a ratio that is not a number both count as 0; "0.5" becomes 50.
    const double ratio = config ? parseDecimal(config->basicStandardPeriodRatio).value_or(0) : 0;
    return commerce::decimalText(ratio * 100);
}

bool ShopController::needsUpgradeNotice() const {
    return m_currentGroup == GroupType::standard && UserInfoStorage::isNodeGroup2() &&
           UserInfoStorage::inDaysAndMinutes().first >= 1;
}

// The gateway goes to the service and the label key only picks the text, so the two must not be
// swapped: "wechatpay" goes with "wechat", "unionpay" with "unionPay". With all three methods
// switched off the chooser gets no rows.
std::vector<PaymentOption> ShopController::paymentOptions() {
    std::vector<PaymentOption> options;
    if (DisplayStorage::alipayEnable()) options.push_back({QStringLiteral("alipay"), QStringLiteral("alipay"), true});
    if (DisplayStorage::wechatpayEnable())
        options.push_back({QStringLiteral("wechatpay"), QStringLiteral("wechat"), false});
    if (DisplayStorage::unionpayEnable())
        options.push_back({QStringLiteral("unionpay"), QStringLiteral("unionPay"), false});
    return options;
}

// Price 10, discount 20 and rate 7 give a cut of 2.00, a payment of 8.00, 56.00 in CNY and a
// discountRate of 8.0, the tenths of the price still to pay. Rounding happens only in the texts:
// 9.99 less 15 % is 8.4915, shown as 8.49, yet its CNY figure at rate 7 is 59.44 and not 59.43.
PaymentSummary ShopController::summarize(double price, qint64 discount) {
    const double cut = double(discount) / 100.0 * price;
    const double pay = price - cut;
    PaymentSummary s;
    s.payAmount = QString::number(pay, 'f', 2);
    // The same rate as the plan rows, so the estimate never reads zero.
    if (const auto rate = parseDecimal(ConfigStorage::currencyRate())) s.cnyAmount = QString::number(*rate * pay, 'f', 2);
    s.discountAmount = QString::number(cut, 'f', 2);
    s.discountRate = QString::number(double(100 - discount) / 10.0, 'f', 1);
    return s;
}

QCoro::Task<void> ShopController::buyProduct(std::optional<QString> coupon) {
    QPointer<ShopController> self(this);
    // A copy in the coroutine frame keeps the screen callables alive even if the controller, and
    // m_ui with it, goes away during a wait.
    const ShopUi ui = m_ui;
    // Closing the notice does not cancel the purchase; the flow goes on to the login test.
    if (needsUpgradeNotice()) {
        co_await ui.showUpgradeNotice(upgradeRatioText());
        if (!self) co_return;
    }
    if (!StorageUtil::isLogin()) {
        ui.push(QStringLiteral("/login"));
        co_return;
    }
    if (UserInfoStorage::isInfoEmpty()) {
        ui.showGuestNotice();
        co_return;
    }
    const std::optional<QString> gateway = co_await ui.choosePayment(paymentOptions());
    if (!self) co_return;
    // The plan is read after the chooser has closed, so a reload or a new selection in the
    // meantime counts. A closed chooser ends the flow without a message.
    const std::optional<ProductItem> plan = planAtSelection();
    if (!plan || !gateway) co_return;
    QString code = coupon.value_or(QString());
    // No guard is needed after this await: distributionPay is static and works on its own copies,
    // so it finishes even without the controller.
    co_await distributionPay(ui, std::move(code), *gateway, plan->productId);
}

QCoro::Task<CouponCheck> ShopController::checkCoupon(QString code, QString productId) {
    // Arguments are made before the await: a conditional inside an awaited expression is
    // miscompiled by the compiler we ship with (its temporaries are destroyed twice).
    QString typed = QStringLiteral("");
    // QString tells null from empty; a null code is sent as an empty, non-null text.
    if (!code.isNull()) typed = code;
    const ResResult result = co_await RequestManager::paymentCoupon(productId, typed);
    CouponCheck check;
    if (!result.isSuccess()) {
        check.kind = CouponCheck::Kind::failed;
        check.message = result.msg();
        co_return check;
    }
    const Json data = result.payload();
    // A successful reply that is not an object leaves kind at ignored, with neither a model nor a
    // message.
    if (data.is_object()) {
        check.kind = CouponCheck::Kind::accepted;
        check.model = CouponModel::fromJson(data);
    }
    co_return check;
}

QCoro::Task<void> ShopController::discountBuyAction() {
    QPointer<ShopController> self(this);
    const ShopUi ui = m_ui;
    // The plan is fixed before the first dialog, so the code check and the confirmation figures
    // refer to the same plan even if the selection changes while a dialog is open.
    const std::optional<ProductItem> plan = selectedItem();
    QString productId = QStringLiteral("");
    if (plan) productId = plan->productId;
    // The checker captures only the product id and calls a static method, so it stays usable
    // without the controller.
    ShopUi::Checker check = [productId](QString code) { return checkCoupon(std::move(code), productId); };
    const std::optional<CouponModel> model = co_await ui.enterCoupon(std::move(check));
    if (!self || !model) co_return;
    const double price = plan ? plan->price : 0;
    // A model without a discount counts as 0 percent: the full price is shown, with a discountRate
    // of 10.0.
    PaymentSummary summary = summarize(price, model->discount.value_or(0));
    const bool pay = co_await ui.confirmPayment(std::move(summary));
    if (!self || !pay) co_return;
    // The code sent is the one in the service's model, not the text that was typed.
    std::optional<QString> code = model->coupon.value_or(QStringLiteral(""));
    co_await buyProduct(std::move(code));
}
