#pragma once
// The shop tab's controller: the plan lists of the two groups with their selections, the
// purchase flow that ends in the payment page in the browser, and the discount-code flow.
// Widget-free: what it needs of the screen goes through ShopUi.

#include "app/pages/shop/model/commerce_models.h"
#include "app/pages/shop/shop_ui.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Loading the plans and handing a payment to the browser.
class DistributionMixin {
public:
    // The plan list; empty when the call fails or answers something other than a list;
    // none when the stored currency rate is not a number (the caller keeps what it has).
    static QCoro::Task<std::optional<std::vector<ProductItem>>> getDistributeItems();

    static inline const QString kPayDataError = QStringLiteral("支付数据异常");
    static inline const QString kPayLinkEmpty = QStringLiteral("支付链接为空");
    static inline const QString kPayParseError = QStringLiteral("支付响应解析失败");

    // Asks the service for the payment page of the plan and opens it in the browser.
    // Only a web address is opened: anything else counts as an unreadable answer.
    static QCoro::Task<void> distributionPay(ShopUi ui, QString coupon, QString gateway, QString productId);

protected:
    ~DistributionMixin() = default;
};

class ShopController final : public BaseController, public DistributionMixin {
    Q_OBJECT
public:
    static inline const QString kUpdateCheckBox = QStringLiteral("updateCheckBox");
    static inline const QString kUpdateBuyTips = QStringLiteral("updateBuyTips");
    static inline const QString kUpdateStandardList = QStringLiteral("updateStandardList");
    static inline const QString kUpdateLiteList = QStringLiteral("updateLiteList");

    explicit ShopController(QObject* parent = nullptr);
    // Screen actions instead of the standard ones (tests).
    explicit ShopController(ShopUi ui, QObject* parent = nullptr);

    QStringList shouldNotifyIds() const override;
    void onPageInit() override;
    void onPageStart() override;

    // Loads the plans into the two lists.
    QCoro::Task<void> initDistributeInfo();
    QCoro::Task<void> refresh() { return initDistributeInfo(); }

    void onStandardSelectItem(int index);
    void onLiteSelectItem(int index);
    // The tab bar settled on a tab.
    void onTabChanged(int index);

    // "Subscribe", or the end of the discount flow with the code.
    QCoro::Task<void> buyProduct(std::optional<QString> coupon = std::nullopt);
    // "Apply Discount".
    QCoro::Task<void> discountBuyAction();
    // One "Confirm" of the code dialog for the plan.
    static QCoro::Task<CouponCheck> checkCoupon(QString code, QString productId);

    // The confirmation's figures for a price and a discount in percent.
    static PaymentSummary summarize(double price, qint64 discount);
    // The chooser's rows, from the stored display configuration.
    static std::vector<PaymentOption> paymentOptions();
    // The conversion ratio of the upgrade notice as a percentage ("50.0").
    static QString upgradeRatioText();
    // A Lite member with at least one whole day left, buying Standard.
    bool needsUpgradeNotice() const;

    const std::vector<ProductItem>& standardList() const { return m_standardList; }
    const std::vector<ProductItem>& liteList() const { return m_liteList; }
    const std::optional<ProductItem>& standardItem() const { return m_standardItem; }
    const std::optional<ProductItem>& liteItem() const { return m_liteItem; }
    int standardIndex() const { return m_standardIndex; }
    int liteIndex() const { return m_liteIndex; }
    GroupType currentGroup() const { return m_currentGroup; }
    int currentTabIndex() const { return m_currentGroup == GroupType::standard ? 0 : 1; }
    bool isLoading() const { return m_loading; }

    // The current group's selected plan (the discount flow's plan).
    std::optional<ProductItem> selectedItem() const;
    // The plan the purchase buys: the current list's row at the selected index, if any.
    std::optional<ProductItem> planAtSelection() const;

    const ShopUi& ui() const { return m_ui; }

Q_SIGNALS:
    // A load of the plans has finished (pull-to-refresh ends its indicator).
    void plansLoaded(bool success);

private:
    ShopUi m_ui;
    std::vector<ProductItem> m_standardList;
    std::vector<ProductItem> m_liteList;
    std::optional<ProductItem> m_standardItem;
    std::optional<ProductItem> m_liteItem;
    int m_standardIndex = 0;
    int m_liteIndex = 0;
    GroupType m_currentGroup = GroupType::standard;
    bool m_loading = false;
};
