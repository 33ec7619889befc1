#pragma once
// The shop as the page shell's "Subscribe" tab (its controller lives as long as the shell),
// and the routes of the order, redeem-code and perks screens.

#include "app/pages/shop/shop_controller.h"
#include "tressel_utils/widgets/base_page_state.h"

#include <functional>
#include <optional>

class ShopView;

class ShopPage final : public BasePageState<ShopController> {
    Q_OBJECT
public:
    explicit ShopPage(std::optional<int> pageIndex = 1, QWidget* parent = nullptr);

    std::optional<int> pageIndex() const override { return m_pageIndex; }
    ShopView* view() const { return m_view; }

    // Hands the page to the shell as its second tab.
    static void registerTab();
    // Hands "/myOrder", "/myBenefits" and "/redeemCode" to the route table.
    static void provideRoutes();

protected:
    ShopController* createController() override;
    QWidget* providerStateBuild(ShopController* controller) override;

private:
    std::optional<int> m_pageIndex;
    ShopView* m_view = nullptr;
};
