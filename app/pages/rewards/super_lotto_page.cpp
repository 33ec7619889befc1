/*
 * Builds the lottery screen and the dialog that confirms a bet. The view's constructor lays out a
 * fixed frame with empty texts, and rebuild() fills it from the controller's current state, again
 * after each notification to its listener and each language change. A press on the join button
 * goes to the controller, which awaits its dialog function, places the bet and reloads; the view
 * never changes lottery data itself. BetDialog::ask() turns the dialog's answered signal into a
 * bool that a coroutine can await.
 */
#include "app/pages/rewards/super_lotto_page.h"

#include "app/pages/rewards/check_in_controller.h"
#include "app/router/placeholder_page.h"
#include "app/widgets/reward_kit.h"
#include "app_assets/s.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"
#include "common_widgets/primary_button.h"
#include "engine/completer.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace reward_style;

namespace {
constexpr qint64 kOneDaySeconds = 86400;
}  // namespace

// ---- betting dialog ----

BetDialog::BetDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("betDialog"));
    const S s = S::current();
    setAccessibleName(s.lottery_betting());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new RewardDialogCard(340, this);
    outer->addWidget(card);
    auto* picture = new GiftBoxView(false, card);
    picture->setFixedSize(67, 67);
    card->body()->addWidget(picture, 0, Qt::AlignHCenter);
    QLabel* title = label(s.lottery_betting(), 18, QFont::DemiBold, kText, card);
    title->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(title);
    for (const QString& notice : {s.bet_notice_1(), s.bet_notice_2()}) {
        QLabel* l = paragraph(notice, 14, kMuted, card);
        l->setAlignment(Qt::AlignCenter);
        card->body()->addWidget(l);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new QPushButton(s.cancel(), card);
    m_cancel->setObjectName(QStringLiteral("betCancel"));
    m_cancel->setAccessibleName(s.cancel());
    m_cancel->setMinimumHeight(44);
    m_cancel->setStyleSheet(QStringLiteral(
        "QPushButton { background: #E6E9EF; color: #1F1F1F; border: none; border-radius: 22px; font-size: 15px; }"
        "QPushButton:focus { border: 2px solid #2F6BFF; }"));
    auto* confirm = new PrimaryButton(s.confirm(), card);
    confirm->setObjectName(QStringLiteral("betConfirm"));
    confirm->setAccessibleName(s.confirm());
    m_confirm = confirm;
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    card->body()->addLayout(buttons);
    // The three controls report through one signal, so ask() needs a single connection; the close
    // icon counts as a refusal, like "Cancel".
    connect(m_confirm, &QPushButton::clicked, this, [this] { Q_EMIT answered(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Q_EMIT answered(false); });
    connect(card, &RewardDialogCard::closeRequested, this, [this] { Q_EMIT answered(false); });
    // The two calls form one chain and must stay in this order: "Cancel", then "Confirm", then the
    // close icon.
    setTabOrder(m_cancel, m_confirm);
    setTabOrder(m_confirm, card->closeButton());
}

QCoro::Task<bool> BetDialog::ask() {
    tressel::Completer<bool> completer;
    auto future = completer.future();
    auto* dialog = new BetDialog;
    // The connection holds the only producer: a dialog closed by the mask answers false.
    QObject::connect(dialog, &BetDialog::answered, dialog, [completer = std::move(completer), dialog](bool confirmed) {
        // Answer first, dismiss second: this lambda owns the completer and lives only as long as
        // the dialog, so a dialog destroyed before this line would count as refused.
        completer.complete(confirmed);
        // The dialog is created without a parent, so the overlay is looked up when the answer
        // arrives; with any other parent nothing is dismissed.
        if (auto* o = qobject_cast<Overlay*>(dialog->parentWidget())) o->dismiss();
    });
    DialogUtils::showDialog(dialog);
    // A bet costs membership time: the keyboard starts on "Cancel".
    dialog->cancelButton()->setFocus(Qt::OtherFocusReason);
    co_return co_await future;
}

// ---- the screen ----

SuperLottoView::SuperLottoView(SuperLottoController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("superLottoView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPage);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new SimpleAppBar(QString(), this);
    layout->addWidget(m_bar);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(14);

    // Holds only the two tiles, which rebuild() deletes and creates anew; the container keeps
    // their place above the join button.
    m_tiles = new QWidget(content);
    auto* tiles = new QHBoxLayout(m_tiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    column->addWidget(m_tiles);

    m_join = new PrimaryButton(QString(), content);
    m_join->setObjectName(QStringLiteral("joinLottery"));
    connect(m_join, &QPushButton::clicked, this, [this] {
        // The pointer turns null if the controller is destroyed before the view, and a click then
        // does nothing. The returned task is not awaited here: the bet continues on its own and
        // its result arrives through the listener.
        if (m_controller) m_controller->joinWithDialog();
    });
    column->addWidget(m_join);

    auto* rules = new RewardCard(content);
    // rebuild() writes to indexes 0 to 2 of m_rules, so this count and the texts there must change
    // together.
    for (int i = 0; i < 3; ++i) {
        QLabel* l = paragraph(QString(), 13, kMuted, rules);
        m_rules << l;
        rules->body()->addWidget(l);
    }
    column->addWidget(rules);

    m_bets = new QWidget(content);
    m_betLayout = new QVBoxLayout(m_bets);
    m_betLayout->setContentsMargins(0, 0, 0, 0);
    m_betLayout->setSpacing(10);
    column->addWidget(m_bets);
    // Takes up the spare height, so that a short list stays at the top instead of being spread
    // over the page.
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    if (m_controller) m_controller->addListener(this, [this] { rebuild(); });
    // Must come last: rebuild() uses the bar, tile container, join button, rule labels and bet
    // container without checking that they exist.
    rebuild();
}

void SuperLottoView::changeEvent(QEvent* event) {
    // The texts are copied into the widgets when they are built, so a new language shows only
    // after a rebuild.
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

QList<QWidget*> SuperLottoView::betCards() const {
    QList<QWidget*> out;
    for (QWidget* w : m_bets->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Cards retired by rebuild() remain children until the event loop deletes them, and being
        // hidden sets them apart. isVisible() would not do, as it is also false for current cards
        // while the page itself is not shown.
        if (!w->isHidden()) out << w;
    }
    return out;
}

void SuperLottoView::rebuild() {
    const S s = S::current();
    m_bar->setTitle(s.daLeTou());
    if (m_scroll) m_scroll->setAccessibleName(s.daLeTou());
    // Deleted at once, not later: this also takes the tiles out of the layout, so the new ones get
    // positions 0 and 1, which the stretch factors below rely on. On the first run both pointers
    // are null and nothing happens.
    delete m_drawTime;
    delete m_jackpot;
    // Null both when the controller is gone and when no draw has been loaded; the draw time is
    // then formatted from nullopt.
    const auto* info = m_controller && m_controller->info() ? &*m_controller->info() : nullptr;
    const QString drawTime = CheckInController::formatTime(info ? info->drawingTime : std::nullopt);
    m_drawTime = new StatTile(s.current_draw_time(), drawTime, m_tiles);
    m_drawTime->setObjectName(QStringLiteral("drawTimeTile"));
    m_jackpot = new StatTile(s.current_jackpot_total(), m_controller ? m_controller->formatLotteryInfo()
                                                                     : SuperLottoController::durationText(0),
                             m_tiles);
    m_jackpot->setObjectName(QStringLiteral("jackpotTile"));
    m_tiles->layout()->addWidget(m_drawTime);
    m_tiles->layout()->addWidget(m_jackpot);
    // The cast relies on the constructor having given m_tiles a QHBoxLayout; equal factors make
    // the two tiles share the width.
    static_cast<QHBoxLayout*>(m_tiles->layout())->setStretch(0, 1);
    static_cast<QHBoxLayout*>(m_tiles->layout())->setStretch(1, 1);

    m_join->setText(s.participate_lottery());
    m_join->setAccessibleName(s.participate_lottery());
    m_rules[0]->setText(s.rule_1());
    m_rules[1]->setText(s.rule_2());
    m_rules[2]->setText(s.rule_3());

    for (QWidget* w : m_bets->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so hiding keeps the old cards from showing next to
        // the new ones and marks them for betCards().
        w->hide();
        w->deleteLater();
    }
    // Placed after the clearing, so a view that has lost its controller shows no bets rather than
    // outdated ones.
    if (!m_controller) return;
    for (const MyLottery& bet : m_controller->bets()) {
        auto* card = new RewardCard(m_bets);
        card->setObjectName(QStringLiteral("betCard"));
        // Shows the id of the draw that was bet on, not the id of the bet; without one the value
        // is left empty.
        const QString id = bet.lotteryId ? bet.lotteryId->toString() : QString();
        card->body()->addWidget(captionRow(s.lottery(), id, card));
        card->body()->addWidget(captionRow(
            s.jackpot_total(), SuperLottoController::durationText(bet.award ? bet.award->toInt() : 0), card));
        auto* line = new QFrame(card);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: #E6E9EF;"));
        card->body()->addWidget(line);
        // The same for every bet: 86400 seconds, shown as 1 day, 0 hours and 0 minutes. The bet's
        // own amount is not read.
        card->body()->addWidget(captionRow(s.bet_duration(), SuperLottoController::durationText(kOneDaySeconds), card));
        card->body()->addWidget(captionRow(s.bet_time(), CheckInController::formatTime(bet.logTime), card));
        card->body()->addWidget(captionRow(s.draw_time(), CheckInController::formatTime(bet.drawingTime), card));
        // hasWinner() is true only if winner holds a nonzero value, so the dereference needs no
        // further check; 0 and absent both give the "no winner yet" text.
        const QString winner = bet.hasWinner() ? bet.winner->toString() : s.no_winner_yet();
        QWidget* row = captionRow(s.winner_id(), winner, card);
        row->setObjectName(QStringLiteral("winnerRow"));
        card->body()->addWidget(row);
        m_betLayout->addWidget(card);
    }
}
