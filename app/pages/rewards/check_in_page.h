#pragma once
// The "/dailyCheckIn" screen: statistics tiles, rules, the draw and the two reward lists, the
// whole page pulled to refresh. Also the draw's loading view and the reward dialog.

#include "app/pages/rewards/check_in_controller.h"
#include "common_widgets/refresh_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class CustomTabBar;
class GiftBoxView;
class PrimaryButton;
class PullToRefreshArea;
class QLabel;
class QPushButton;
class QVBoxLayout;
class StatTile;

// The draw's loading view: the animated gift box in the overlay's white panel.
class DrawAnimationPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 270;
    explicit DrawAnimationPanel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    GiftBoxView* animation() const { return m_box; }

private:
    GiftBoxView* m_box;
};

// The reward dialog: close icon, picture, the service's message and "Confirm".
class RewardDialog final : public QWidget {
    Q_OBJECT
public:
    explicit RewardDialog(const QString& message, QWidget* parent = nullptr);
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* closeButton() const { return m_close; }
    QLabel* messageLabel() const { return m_message; }

    // Shows it over the main window, not closed by the mask; true for the button, false for
    // the close icon (or a dialog torn down otherwise).
    static QCoro::Task<bool> ask(QString message);

Q_SIGNALS:
    void answered(bool accepted);

private:
    QPushButton* m_accept;
    QPushButton* m_close;
    QLabel* m_message;
};

class CheckInView final : public QWidget {
    Q_OBJECT
public:
    explicit CheckInView(CheckInController* controller, QWidget* parent = nullptr);

    CheckInController* controller() const { return m_controller; }
    PullToRefreshArea* area() const { return m_area; }
    QList<StatTile*> tiles() const;
    PrimaryButton* drawButton() const { return m_draw; }
    QPushButton* adButton() const { return m_ad; }
    CustomTabBar* tabBar() const { return m_tabs; }
    // The rows of the selected list (empty when the placeholder shows).
    QList<QWidget*> rows() const;
    // The "No Data" placeholder, when shown.
    QLabel* emptyLabel() const;
    // The status control of code row i: a push button for "Unused", a label for "Used".
    QWidget* codeStatus(int row) const;

    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildList();

    QPointer<CheckInController> m_controller;
    PullToRefreshArea* m_area = nullptr;
    RefreshController* m_refresh = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_statsRow = nullptr;
    QList<QLabel*> m_rules;
    QPushButton* m_ad = nullptr;
    PrimaryButton* m_draw = nullptr;
    CustomTabBar* m_tabs = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    class SimpleAppBar* m_bar = nullptr;
};

namespace CheckInScreen {
// What the controller asks of the running app: overlays, router and clipboard.
CheckInUi standardUi();
}  // namespace CheckInScreen
