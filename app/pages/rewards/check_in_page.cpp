/*
 * Shows the daily check-in screen: statistics, rules, the draw button and two tabbed reward lists,
 * with the draw panel and reward dialog that appear above it. The fixed widgets are created once,
 * while texts, tiles and rows are set anew by a rebuild on a controller notification or a language
 * change. Taps go to the controller, which changes its state and notifies the view, or calls back
 * through the functions supplied at the end. Those functions share two remembered views, the
 * loading box and the draw panel, so each can be closed by itself whatever else is on top.
 */
#include "app/pages/rewards/check_in_page.h"

#include "app/router/placeholder_page.h"
#include "app/router/route_utils.h"
#include "app/widgets/copy_row.h"
#include "app/widgets/reward_kit.h"
#include "app/widgets/tab_pages.h"
#include "app_assets/s.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/pull_to_refresh.h"
#include "engine/completer.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace reward_style;

namespace {

// The overlay a view of ours sits in, when it is still up.
Overlay* overlayOf(const QPointer<QWidget>& view) {
    // The QPointer turns null when the view is destroyed with its overlay, so a box that has
    // already been closed ends here.
    if (!view) return nullptr;
    return qobject_cast<Overlay*>(view->parentWidget());
}

// The loading box and the draw panel this screen put up; closed by identity, so a toast
// shown meanwhile is never closed in their place.
QPointer<QWidget>& loadingView() {
    // One pointer for the whole process, shared by the function that opens the box and the one
    // that closes it. It doesn't own the widget.
    static QPointer<QWidget> v;
    return v;
}
QPointer<QWidget>& drawView() {
    static QPointer<QWidget> v;
    return v;
}

// Forgetting the view makes a second call do nothing, which matters because several paths may
// close the same panel.
void closeView(QPointer<QWidget>& view) {
    if (Overlay* o = overlayOf(view)) o->dismiss();
    view = nullptr;
}

// A spinner in the standard loading box, remembered so it can be closed by identity.
void showLoadingBox() {
    auto* spinner = new FadingCircleSpinner;
    loadingView() = spinner;
    // The first argument lets a click on the mask dismiss the box. The requests go on regardless,
    // and the later closeView() then finds no overlay.
    DialogUtils::showLoading(true, spinner);
}

}  // namespace

// ---- draw panel and reward dialog ----

DrawAnimationPanel::DrawAnimationPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("drawAnimationPanel"));
    setAccessibleName(S::current().go_draw_reward());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_box = new GiftBoxView(true, this);
    m_box->setFixedSize(150, 142);
    column->addWidget(m_box, 0, Qt::AlignCenter);
}

QSize DrawAnimationPanel::sizeHint() const {
    // The loading box adds 10 on each side: a white panel 270 high.
    return {kPanelHeight - 20, kPanelHeight - 20};
}

// Shows the service's message with two ways out: the button answers true and the close icon false.
// The dialog stays up until the handler in ask() dismisses its overlay.
RewardDialog::RewardDialog(const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rewardDialog"));
    const S s = S::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new RewardDialogCard(320, this);
    outer->addWidget(card);
    m_close = card->closeButton();
    auto* picture = new GiftBoxView(false, card);
    picture->setFixedSize(67, 67);
    card->body()->addWidget(picture, 0, Qt::AlignHCenter);
    m_message = paragraph(message, 16, kText, card);
    m_message->setObjectName(QStringLiteral("rewardMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    // As plain text, anything in the message that looks like markup is shown literally instead of
    // being rendered.
    m_message->setTextFormat(Qt::PlainText);  // the service's text
    card->body()->addWidget(m_message);
    auto* accept = new PrimaryButton(s.accept(), card);
    accept->setObjectName(QStringLiteral("rewardAccept"));
    accept->setAccessibleName(s.accept());
    m_accept = accept;
    card->body()->addWidget(accept);
    setAccessibleName(message);
    connect(m_accept, &QPushButton::clicked, this, [this] { Q_EMIT answered(true); });
    connect(card, &RewardDialogCard::closeRequested, this, [this] { Q_EMIT answered(false); });
    // The button comes first in the Tab chain; the close icon after it.
    setTabOrder(m_accept, m_close);
}

// Suspends the caller until the user answers. The message is taken by value, so it stays valid
// whatever the caller does with its own string.
QCoro::Task<bool> RewardDialog::ask(QString message) {
    tressel::Completer<bool> completer;
    auto future = completer.future();
    auto* dialog = new RewardDialog(message);
    // The connection holds the only producer: a dialog torn down unanswered answers false.
    QObject::connect(dialog, &RewardDialog::answered, dialog, [completer = std::move(completer), dialog](bool accepted) {
        // Answer first, then dismiss: dismissing may destroy the dialog, and with it the
        // connection that holds the completer.
        completer.complete(accepted);
        if (auto* o = qobject_cast<Overlay*>(dialog->parentWidget())) o->dismiss();
    });
    // A click beside the dialog doesn't close it, so a reward message can't vanish by a stray
    // click; the user has to take the button or the icon.
    DialogUtils::showDialog(dialog, /*dismissOnMaskClick=*/false);
    // With focus on the button the dialog can be accepted from the keyboard straight away.
    dialog->acceptButton()->setFocus(Qt::OtherFocusReason);
    co_return co_await future;
}

// ---- the screen ----

CheckInView::CheckInView(CheckInController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("checkInView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPage);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new SimpleAppBar(S::current().dailySignIn(), this);
    layout->addWidget(m_bar);

    m_area = new PullToRefreshArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_refresh = new RefreshController(this);
    m_area->setRefreshController(m_refresh);
    connect(m_refresh, &RefreshController::refreshRequested, this, [this] {
        if (!m_controller) {
            // Without a controller there is nothing to load, but the pull must still be completed
            // or its indicator would wait for an end that never comes.
            m_refresh->refreshCompleted(false);
            return;
        }
        QPointer<RefreshController> r(m_refresh);
        // The pointers are passed as parameters, not captured. Parameters are copied into the
        // coroutine's frame, while captures live in the lambda object, a temporary that is gone
        // once the coroutine first suspends.
        [](QPointer<CheckInController> c, QPointer<RefreshController> r) -> QCoro::Task<void> {
            if (c) co_await c->refresh();
            // The view and its refresh controller may have been destroyed during the wait, hence
            // the second check.
            if (r) r->refreshCompleted(true);
        }(m_controller, r);
    });
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("checkInContent"));
    m_content->setAutoFillBackground(true);
    m_content->setPalette(pal);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 12, 20, 20);
    m_column->setSpacing(14);

    // Statistics.
    m_statsRow = new QWidget(m_content);
    auto* stats = new QHBoxLayout(m_statsRow);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(10);
    m_column->addWidget(m_statsRow);

    // Rules.
    auto* rules = new RewardCard(m_content);
    // The labels start empty and are kept in order, since rebuild() fills them by index 0 to 2.
    for (int i = 0; i < 3; ++i) {
        QLabel* l = paragraph(QString(), 13, kMuted, rules);
        m_rules << l;
        rules->body()->addWidget(l);
    }
    m_column->addWidget(rules);

    // Ad check-in (not on this platform) and the draw.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_ad = new QPushButton(m_content);
    m_ad->setObjectName(QStringLiteral("adCheckIn"));
    m_ad->setMinimumHeight(44);
    m_ad->setCursor(Qt::ArrowCursor);
    m_ad->setStyleSheet(QStringLiteral(
        "QPushButton { background: #E6E9EF; color: #8A94A6; border: none; border-radius: 22px; font-size: 15px;"
        " padding: 0 18px; } QPushButton:focus { border: 2px solid #2F6BFF; }"));
    // Rewarded ads do not exist on this platform: the button stays and does nothing.
    buttons->addWidget(m_ad, 1);
    m_draw = new PrimaryButton(QString(), m_content);
    m_draw->setObjectName(QStringLiteral("drawReward"));
    connect(m_draw, &QPushButton::clicked, this, [this] {
        // The task isn't awaited: the draw runs on by itself and reports through the UI functions
        // and notifications.
        if (m_controller) m_controller->drawReward();
    });
    buttons->addWidget(m_draw, 1);
    m_column->addLayout(buttons);

    // The two lists.
    m_tabs = new CustomTabBar({}, m_content);
    connect(m_tabs, &CustomTabBar::tabTapped, this, [this](int index) {
        // The tap doesn't switch the list here. The controller stores the index and notifies, and
        // the rebuild then shows the other list.
        if (m_controller) m_controller->changeTab(index);
    });
    m_column->addWidget(m_tabs);
    m_list = new QWidget(m_content);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    m_column->addWidget(m_list);
    m_column->addStretch(1);

    // Hands the content over to the scroll area, which owns it from here on.
    m_area->setWidget(m_content);
    m_area->setWidgetResizable(true);
    layout->addWidget(m_area, 1);

    if (m_controller) m_controller->addListener(this, [this] { rebuild(); });
    // Has to come last, because it writes to every widget created above.
    rebuild();
}

void CheckInView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

QList<StatTile*> CheckInView::tiles() const {
    return m_statsRow->findChildren<StatTile*>(Qt::FindDirectChildrenOnly);
}

// Rows replaced by buildList() stay children until the event loop deletes them. They are hidden at
// once, so leaving out hidden ones keeps them from being counted.
QList<QWidget*> CheckInView::rows() const {
    QList<QWidget*> out;
    for (QWidget* w : m_list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->objectName() == QLatin1String("rewardRow") && !w->isHidden()) out << w;
    }
    return out;
}

QLabel* CheckInView::emptyLabel() const {
    return m_list->findChild<QLabel*>(QStringLiteral("noReward"));
}

// The row is an index into rows(). Out of range gives null, and so does a row of the time list,
// which has no status widget.
QWidget* CheckInView::codeStatus(int row) const {
    const auto all = rows();
    if (row < 0 || row >= all.size()) return nullptr;
    return all[row]->findChild<QWidget*>(QStringLiteral("codeStatus"));
}

void CheckInView::rebuild() {
    const S s = S::current();
    m_bar->setTitle(s.dailySignIn());
    m_area->setAccessibleName(s.dailySignIn());

    // Tiles from the stored record.
    const QString focused = QApplication::focusWidget() && m_content->isAncestorOf(QApplication::focusWidget())
                                ? QApplication::focusWidget()->objectName()
                                : QString();
    // Deleted at once and not later, so the row never holds old and new tiles together. A deleted
    // widget also leaves its layout by itself.
    for (StatTile* t : tiles()) delete t;
    // The numbers come from a static method that reads the stored record, so the tiles can be
    // filled even without a controller.
    const CheckInController::Stats st = CheckInController::stats();
    auto* stats = static_cast<QHBoxLayout*>(m_statsRow->layout());
    // The equal stretch of 1 gives the three tiles the same share of the width. Without a stored
    // record this one shows "0" and the unit.
    stats->addWidget(new StatTile(s.total_reward_duration(), st.rewardMinutes + QLatin1Char(' ') + s.minutes(), m_statsRow), 1);
    stats->addWidget(new StatTile(s.total_check_in_count(), st.count + QLatin1Char(' ') + s.times(), m_statsRow), 1);
    stats->addWidget(new StatTile(s.total_check_in_points(), st.points, m_statsRow), 1);

    m_rules[0]->setText(s.check_in_desc1());
    m_rules[1]->setText(s.check_in_desc2());
    m_rules[2]->setText(s.check_in_desc3());
    m_ad->setText(s.nonsupport());
    m_ad->setAccessibleName(s.nonsupport());
    m_draw->setText(s.go_draw_reward());
    m_draw->setAccessibleName(s.go_draw_reward());
    m_tabs->setTitles({s.time_rewards_tab(), s.code_rewards_tab()});
    // The index comes from the controller, which owns the choice, so the highlighted tab and the
    // list built next agree.
    m_tabs->setCurrentIndex(m_controller ? m_controller->tab() : 0);
    buildList();

    if (!focused.isEmpty()) {
        // Focus returns by object name after the rows have been rebuilt, as the widget that had it
        // may have been replaced.
        if (auto* w = m_content->findChild<QWidget*>(focused)) w->setFocus(Qt::OtherFocusReason);
    }
}

// Replaces all rows with those of the current tab: index 0 lists time rewards, any other index the
// redeem codes. An empty list gets a label instead.
void CheckInView::buildList() {
    const S s = S::current();
    for (QWidget* w : m_list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden now so it takes no room and is skipped by rows(), deleted later because this can
        // run inside a click on one of the row's own buttons.
        w->hide();
        w->deleteLater();
    }
    if (!m_controller) return;
    const auto addRow = [this](RewardCard* card) {
        // Both lists use this name, and rows() finds their cards by it.
        card->setObjectName(QStringLiteral("rewardRow"));
        m_listLayout->addWidget(card);
    };
    bool empty = true;
    if (m_controller->tab() == 0) {
        for (const CheckInRewardModel& r : m_controller->timeRewards()) {
            empty = false;
            auto* card = new RewardCard(m_list);
            card->body()->addWidget(captionRow(s.reward_date(), CheckInController::formatTime(r.checkinTime), card));
            const QString minutes = (r.rewardPeriod ? r.rewardPeriod->toString() : QStringLiteral("0"));
            card->body()->addWidget(captionRow(s.reward_duration(), minutes + QLatin1Char(' ') + s.minutes(), card));
            addRow(card);
        }
    } else {
        for (const CdKeyRewardModel& r : m_controller->codeRewards()) {
            empty = false;
            auto* card = new RewardCard(m_list);
            card->body()->addWidget(captionRow(s.reward_date(), CheckInController::formatTime(r.logTime), card));
            const QString code = r.code.value_or(QString());
            // The same text is shown and copied; a code is not shortened as an invitation link is.
            auto* copy = new CopyRow(code, code);
            copy->setObjectName(QStringLiteral("codeCopy"));
            card->body()->addWidget(captionRow(s.redeem_code(), copy, card));
            const QString hours = r.period ? r.period->toString() : QStringLiteral("0");
            card->body()->addWidget(captionRow(s.redeem_duration(), s.hours_amount(hours), card));
            QWidget* status = nullptr;
            // The status decides the kind of widget: 0 gives an underlined button that leads to
            // the redeem screen, while 1, or no status at all, gives a plain green label.
            if (r.unused()) {
                auto* b = new QPushButton(s.unused());
                b->setFlat(true);
                b->setCursor(Qt::PointingHandCursor);
                b->setAccessibleName(s.unused());
                b->setStyleSheet(QStringLiteral("QPushButton { color: #E5484D; border: none; font-size: 14px;"
                                                " font-weight: 600; padding: 2px 0; text-decoration: underline; }"
                                                "QPushButton:focus { border-bottom: 2px solid #2F6BFF; }"));
                // The record is copied because the loop variable refers into the controller's
                // list, which a refresh replaces while the button may still be there.
                const CdKeyRewardModel reward = r;
                QPointer<CheckInController> c(m_controller);
                // The button is also the context, so the connection ends with it; the QPointer
                // covers a controller that goes away first.
                connect(b, &QPushButton::clicked, b, [c, reward] {
                    if (c) c->tapCodeStatus(reward);
                });
                status = b;
            } else {
                // Used codes are shown, never acted on.
                status = label(s.used(), 14, QFont::DemiBold, kGreen);
            }
            // Button and label get the same name, so codeStatus() finds either.
            status->setObjectName(QStringLiteral("codeStatus"));
            card->body()->addWidget(captionRow(s.redeem_code_status(), status, card));
            addRow(card);
        }
    }
    if (empty) {
        auto* none = label(s.noReward(), 14, QFont::Normal, kMuted, m_list);
        none->setObjectName(QStringLiteral("noReward"));
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(120);
        m_listLayout->addWidget(none);
    }
}

// ---- the running app ----

CheckInUi CheckInScreen::standardUi() {
    CheckInUi ui;
    ui.showLoading = [] { showLoadingBox(); };
    ui.dismissLoading = [] { closeView(loadingView()); };
    ui.showDrawAnimation = [] {
        auto* panel = new DrawAnimationPanel;
        // Remembered first, then shown: the overlay can be looked up only after showLoading() has
        // put the panel into one.
        drawView() = panel;
        DialogUtils::showLoading(/*dismissOnMaskClick=*/false, panel);
        // An alpha of 102 out of 255 is 0.4, the 40 % meant here.
        if (Overlay* o = overlayOf(drawView())) o->setMaskColor(QColor(0, 0, 0, 102));  // black at 40 %
    };
    ui.dismissOverlay = [] { closeView(drawView()); };
    ui.showToastAndWait = [](QString message) -> QCoro::Task<void> {
        // The pipeline has normally closed the panel with the answer already.
        closeView(drawView());
        // Returns control to the draw when the toast is over; a click on the mask doesn't cut it
        // short.
        co_await RewardOverlays::toastAndWait(std::move(message), /*maskDismisses=*/false);
    };
    ui.showRewardDialog = [](QString message) { return RewardDialog::ask(std::move(message)); };
    ui.push = [](QString location, QVariant arguments) { RouteUtils::push(location, std::move(arguments)); };
    ui.copyToClipboard = [](QString text) {
        // The clipboard pointer is checked, so without one the call does nothing.
        if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(text);
    };
    return ui;
}
