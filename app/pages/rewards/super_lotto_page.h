#pragma once
// The "/superLotto" screen: the current draw's two tiles, "Join Lottery", the rules and one
// card per bet; and the betting dialog.

#include "app/pages/rewards/super_lotto_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class PrimaryButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class StatTile;

// "Place Your Bet": picture, the two notices, "Confirm" and "Cancel".
class BetDialog final : public QWidget {
    Q_OBJECT
public:
    explicit BetDialog(QWidget* parent = nullptr);
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

    // True for "Confirm"; false for "Cancel", the close icon, the mask or Escape.
    static QCoro::Task<bool> ask();

Q_SIGNALS:
    void answered(bool confirmed);

private:
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

class SuperLottoView final : public QWidget {
    Q_OBJECT
public:
    explicit SuperLottoView(SuperLottoController* controller, QWidget* parent = nullptr);

    SuperLottoController* controller() const { return m_controller; }
    StatTile* drawTimeTile() const { return m_drawTime; }
    StatTile* jackpotTile() const { return m_jackpot; }
    PrimaryButton* joinButton() const { return m_join; }
    // One card per bet, in the service's order.
    QList<QWidget*> betCards() const;

    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    QPointer<SuperLottoController> m_controller;
    class SimpleAppBar* m_bar = nullptr;
    QWidget* m_scroll = nullptr;
    QWidget* m_tiles = nullptr;
    StatTile* m_drawTime = nullptr;
    StatTile* m_jackpot = nullptr;
    PrimaryButton* m_join = nullptr;
    QList<QLabel*> m_rules;
    QWidget* m_bets = nullptr;
    QVBoxLayout* m_betLayout = nullptr;
};
