#pragma once
// The three list screens: "/myOrder" (order cards), "/redeemCode" (redeemed codes, with a
// "+" to redeem one) and "/myBenefits" (partner accounts; a tap shows the copyable
// details). Each shows its empty state until the list has rows.

#include "app/pages/shop/history_controllers.h"
#include "app/pages/shop/widgets/shop_dialogs.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class SelectorIds;
class SimpleAppBar;
class CopyRow;

// App bar over a scrolling column of cards that one notification id rebuilds.
class HistoryPageBase : public QWidget {
    Q_OBJECT
public:
    SimpleAppBar* appBar() const { return m_bar; }
    // The current cards (or the empty state's widgets), top to bottom.
    QWidget* listHolder() const;
    QLabel* emptyLabel() const { return m_empty; }
    QPushButton* emptyButton() const { return m_emptyButton; }

protected:
    HistoryPageBase(const QString& objectName, QWidget* parent);
    void init(NotifyMixin* controller, const QString& id, const QString& titleKey);
    virtual void buildRows(QWidget* box) = 0;
    // The empty state: a text and an action.
    void buildEmpty(QWidget* box, const QString& text, const QString& action, std::function<void()> onAction);
    // A card of label/value rows.
    QWidget* infoCard(const QList<std::pair<QString, QString>>& rows, QWidget* parent);

    SimpleAppBar* m_bar = nullptr;
    SelectorIds* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_emptyButton = nullptr;
};

class MyOrderPage final : public HistoryPageBase {
    Q_OBJECT
public:
    explicit MyOrderPage(MyOrderController* controller, QWidget* parent = nullptr);

private:
    void buildRows(QWidget* box) override;
    QPointer<MyOrderController> m_controller;
};

class RedeemCodePage final : public HistoryPageBase {
    Q_OBJECT
public:
    explicit RedeemCodePage(RedeemCodeController* controller, QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    // The code dialog, then the redeeming of what was typed.
    QCoro::Task<void> redeem();

private:
    void buildRows(QWidget* box) override;
    QPointer<RedeemCodeController> m_controller;
    QPushButton* m_add = nullptr;
};

class MyBenefitsPage final : public HistoryPageBase {
    Q_OBJECT
public:
    explicit MyBenefitsPage(MyBenefitsController* controller, QWidget* parent = nullptr);
    QList<QPushButton*> rows() const;

private:
    void buildRows(QWidget* box) override;
    QPointer<MyBenefitsController> m_controller;
};

// The redeem dialog: a code field and "Confirm"; answers the typed text (possibly empty).
class RedeemCodeDialogView final : public ShopDialogFrame {
    Q_OBJECT
public:
    RedeemCodeDialogView(tressel::Completer<std::optional<QString>> answer, QWidget* parent = nullptr);
    TextField* field() const { return m_field; }
    PrimaryButton* confirmButton() const { return m_confirm; }

private:
    tressel::Completer<std::optional<QString>> m_answer;
    TextField* m_field = nullptr;
    PrimaryButton* m_confirm = nullptr;
};

// A perk's details, each value copyable.
class BenefitDetailView final : public ShopDialogFrame {
    Q_OBJECT
public:
    explicit BenefitDetailView(const Benefits& benefit, QWidget* parent = nullptr);
    QList<CopyRow*> copyRows() const { return m_rows; }

private:
    QList<CopyRow*> m_rows;
};
