#pragma once
// The shop tab: the Standard/Lite tab bar (Standard marked "Hot"), one pull-to-refresh list
// per group (what the membership gives, the policy links, the plan rows), and a fixed bar
// with "Apply Discount" and "Subscribe".

#include "app/pages/shop/model/commerce_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class ShopController;
class TabPages;
class PullToRefreshArea;
class RefreshController;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SelectorIds;

// One group's list.
class ShopGroupPage final : public QWidget {
    Q_OBJECT
public:
    ShopGroupPage(ShopController* controller, GroupType group, QWidget* parent = nullptr);

    PullToRefreshArea* area() const { return m_area; }
    RefreshController* refreshController() const { return m_refresh; }
    // The plan rows now shown (ProductCell), top to bottom.
    QList<QWidget*> cells() const;
    // Shown instead of rows when the group has none.
    QLabel* emptyLabel() const { return m_empty; }
    // The list scrolls: it asks for little and takes what the tab gives it.
    QSize sizeHint() const override { return {420, 320}; }

private:
    QCoro::Task<void> runRefresh();
    QWidget* buildRows(QWidget* previous);

    QPointer<ShopController> m_controller;
    GroupType m_group;
    PullToRefreshArea* m_area = nullptr;
    RefreshController* m_refresh = nullptr;
    SelectorIds* m_rows = nullptr;
    QLabel* m_empty = nullptr;
};

class ShopView final : public QWidget {
    Q_OBJECT
public:
    explicit ShopView(ShopController* controller, QWidget* parent = nullptr);

    TabPages* tabs() const { return m_tabs; }
    ShopGroupPage* groupPage(int index) const;
    QPushButton* discountButton() const { return m_discount; }
    QPushButton* buyButton() const { return m_buy; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeBadge();

    QPointer<ShopController> m_controller;
    TabPages* m_tabs = nullptr;
    QLabel* m_hot = nullptr;
    QPushButton* m_discount = nullptr;
    QPushButton* m_buy = nullptr;
};
