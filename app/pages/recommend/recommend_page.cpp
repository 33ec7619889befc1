/*
 * Builds a tab page in a signed-in or a signed-out form, and the dialog that asks for an inviter's
 * code. The view reads the controller, the current strings and the sign-in state, and replaces the
 * whole form when the controller notifies it or the language changes. Data flows one way, from the
 * controller into fresh widgets; actions go back through the login and bind buttons. Binding opens
 * the dialog, awaits its answer and hands the code to the controller. Object names matter: focus
 * is restored and the accessors find their widgets by them, within the current form.
 */
#include "app/pages/recommend/recommend_page.h"

#include "app/pages/index/index_tabs.h"
#include "app/router/placeholder_page.h"
#include "app/router/route_utils.h"
#include "app/widgets/copy_row.h"
#include "app/widgets/reward_kit.h"
#include "app_assets/s.h"
#include "common_utils/utils/date_extensions.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"
#include "common_widgets/primary_button.h"
#include "engine/completer.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace reward_style;

namespace {

// A rate that is absent and one that is an empty string look the same: both become "--", so the
// sentence around it never has a gap.
QString rateText(const std::optional<QString>& rate) {
    return rate && !rate->isEmpty() ? *rate : QStringLiteral("--");
}

// The reward-rate card that both forms show. The rate goes into the first paragraph through
// rateText(), so the card can be built before a rate has been loaded; a later rebuild replaces it
// with the real figure.
QWidget* description(const std::optional<QString>& rate, QWidget* parent) {
    const S s = S::current();
    auto* card = new RewardCard(parent);
    card->setObjectName(QStringLiteral("recommendDescription"));
    QLabel* d2 = paragraph(s.recommend_desc2(rateText(rate)), 14, kText, card);
    d2->setObjectName(QStringLiteral("referRate"));
    card->body()->addWidget(d2);
    card->body()->addWidget(paragraph(s.recommend_desc3(), 14, kMuted, card));
    return card;
}

}  // namespace

// ---- link dialog ----

LinkInviterDialog::LinkInviterDialog(QWidget* parent) : QWidget(parent) {
    // Each way of answering ends in answered(): the button and Enter send the trimmed text, which
    // may be empty, and the close icon sends nullopt. The dialog doesn't close itself; ask() does
    // that when the signal arrives.
    setObjectName(QStringLiteral("linkInviterDialog"));
    const S s = S::current();
    setAccessibleName(s.bind_inviter());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new RewardDialogCard(360, this);
    outer->addWidget(card);
    m_close = card->closeButton();
    QLabel* title = label(s.bind_inviter(), 18, QFont::DemiBold, kText, card);
    title->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(title);
    m_field = new QLineEdit(card);
    m_field->setObjectName(QStringLiteral("inviteCodeField"));
    m_field->setPlaceholderText(s.enter_invite_code());
    m_field->setAccessibleName(s.enter_invite_code());
    m_field->setMinimumHeight(44);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #E6E9EF; border-radius: 10px; padding: 0 12px;"
                                          " font-size: 15px; background: #F7F8FA; }"
                                          "QLineEdit:focus { border-color: #2F6BFF; }"));
    card->body()->addWidget(m_field);
    auto* confirm = new PrimaryButton(s.confirm_bind(), card);
    confirm->setObjectName(QStringLiteral("confirmBind"));
    confirm->setAccessibleName(s.confirm_bind());
    m_confirm = confirm;
    card->body()->addWidget(m_confirm);
    // Trimming drops blanks around a pasted code, so " 123 " is answered as "123" and a field of
    // blanks as an empty string. That is still an answer, unlike the nullopt of the close icon.
    connect(m_confirm, &QPushButton::clicked, this, [this] { Q_EMIT answered(m_field->text().trimmed()); });
    // Enter goes through the button's click, so both ways share one handler and can't drift apart.
    connect(m_field, &QLineEdit::returnPressed, m_confirm, &QPushButton::click);
    connect(card, &RewardDialogCard::closeRequested, this, [this] { Q_EMIT answered(std::nullopt); });
    // Tab goes from the field to the confirm button and then to the close icon, although the card
    // created that icon before the other two.
    setTabOrder(m_field, m_confirm);
    setTabOrder(m_confirm, m_close);
}

// Shows the dialog and suspends the caller until it is answered. The completer is moved into the
// connection's lambda, so it lives as long as the connection, which goes away with the dialog.
QCoro::Task<std::optional<QString>> LinkInviterDialog::ask() {
    tressel::Completer<std::optional<QString>> completer;
    auto future = completer.future();
    auto* dialog = new LinkInviterDialog;
    // The connection holds the only producer: a dialog closed otherwise gives no answer.
    QObject::connect(dialog, &LinkInviterDialog::answered, dialog,
                     [completer = std::move(completer), dialog](std::optional<QString> code) {
                         // The answer is handed over before the overlay is dismissed. In the other
                         // order the dialog's end could drop the completer while it is still
                         // unanswered.
                         completer.complete(std::move(code));
                         if (auto* o = qobject_cast<Overlay*>(dialog->parentWidget())) o->dismiss();
                     });
    // The dialog was created without a parent; showing it places it in the overlay that the
    // handler above looks up as its parent.
    DialogUtils::showDialog(dialog);
    dialog->field()->setFocus(Qt::OtherFocusReason);  // ready for typing
    co_return co_await future;
}

// ---- the page ----

RecommendView::RecommendView(RecommendController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("recommendView"));
    // The page colour is set through the palette, and a plain QWidget paints its palette's window
    // colour only with auto-fill on.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPage);
    setPalette(pal);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The view itself is passed along with the callback as the listener. The controller is held in
    // a QPointer, so the code here has to cope with it being null from the start or going away
    // later.
    if (m_controller) m_controller->addListener(this, [this] { rebuild(); });
    // The first form is built at once from whatever the controller holds now; values not loaded
    // yet appear as placeholders until a notification brings a rebuild.
    rebuild();
}

// Texts are copied into the widgets when a form is built, so a new language needs a new form.
void RecommendView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

// Replaces the form as a whole instead of updating it, so the two forms can't mix. The name of the
// focused widget is taken first, since that widget goes away with the old form. A focused widget
// without an object name, or focus outside the form, leaves the name empty and nothing is
// restored.
void RecommendView::rebuild() {
    const QWidget* focus = QApplication::focusWidget();
    const QString focused = m_form && focus && m_form->isAncestorOf(focus) ? focus->objectName() : QString();
    if (m_form) {
        // Hiding takes the old form out of the layout's space at once. Deletion waits for the
        // event loop, because the rebuild may be running inside a signal from one of the form's
        // own widgets.
        m_form->hide();
        m_form->deleteLater();
    }
    // The state is read once and kept, so the form's name, its app bar, its content and
    // showsSignedInForm() agree for this build.
    m_signedIn = RecommendController::signedIn();
    m_form = new QWidget(this);
    m_form->setObjectName(m_signedIn ? QStringLiteral("signedInForm") : QStringLiteral("signedOutForm"));
    auto* outer = new QVBoxLayout(m_form);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (m_signedIn) {
        auto* bar = new SimpleAppBar(S::current().my_invites(), m_form);
        // As a tab of the shell this page has nothing to go back to, so the bar's back button is
        // hidden when there is one.
        if (bar->backButton()) bar->backButton()->hide();
        outer->addWidget(bar);
    }
    auto* scroll = new QScrollArea(m_form);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so paragraphs wrap and the page scrolls
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(m_signedIn ? S::current().my_invites() : S::current().recommend_title1());
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    // The content covers the view's own background, so it gets the same palette and fills itself.
    content->setPalette(palette());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(14);
    if (m_signedIn) {
        buildSignedIn(column);
    } else {
        buildSignedOut(column);
    }
    // The stretch takes the spare height, so the cards stay at the top when the content is shorter
    // than the viewport.
    column->addStretch(1);
    // The scroll area becomes the owner of the content, which was created without a parent.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    m_layout->addWidget(m_form);
    // The new form may have no widget of that name, for example the login button after a sign-in;
    // focus is then left alone.
    if (!focused.isEmpty()) {
        if (auto* w = m_form->findChild<QWidget*>(focused)) w->setFocus(Qt::OtherFocusReason);
    }
}

// Fills the column of a form that needs no user data. The new widgets take the column's parent
// widget as theirs, so the layout must already be installed on the content.
void RecommendView::buildSignedOut(QVBoxLayout* column) {
    const S s = S::current();
    QWidget* parent = column->parentWidget();
    column->addSpacing(24);
    for (const QString& line : {s.recommend_title1(), s.recommend_title2()}) {
        QLabel* l = label(line, 30, QFont::Bold, kText, parent);
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
    }
    column->addSpacing(8);
    column->addWidget(description(m_controller ? m_controller->referRate() : std::nullopt, parent));
    auto* login = new PrimaryButton(s.login_now(), parent);
    login->setObjectName(QStringLiteral("recommendLogin"));
    login->setAccessibleName(s.login_now());
    connect(login, &QPushButton::clicked, this, [] { RouteUtils::push(QStringLiteral("/login")); });
    column->addWidget(login);
}

// Builds the cards from top to bottom: inviter, counts, code and link, rate, history. Each read of
// the controller has a fallback, so without one the form still appears, with zero counts, disabled
// copy rows and the empty-history card.
void RecommendView::buildSignedIn(QVBoxLayout* column) {
    const S s = S::current();
    QWidget* parent = column->parentWidget();
    RecommendController* c = m_controller;

    // Who invited the user.
    auto* inviter = new RewardCard(parent);
    inviter->setObjectName(QStringLiteral("inviterCard"));
    auto* top = new QHBoxLayout;
    // The button and the inviter's number exclude each other: showBindBtn() needs an inviter of 0,
    // for which referByStr() is empty. With 0 the row reads ": -" and has the button; with 1234 it
    // reads ":" followed by "1234" in a label of its own.
    const bool bind = c && c->showBindBtn();
    const QString inviterId = c ? c->referByStr() : QString();
    QLabel* caption = label(s.your_inviter_id() + QStringLiteral(":") + (inviterId.isEmpty() ? QStringLiteral(" -") : QString()),
                            15, QFont::Medium, kText, inviter);
    top->addWidget(caption);
    top->addStretch(1);
    if (!inviterId.isEmpty()) {
        QLabel* id = label(inviterId, 15, QFont::DemiBold, kText, inviter);
        id->setObjectName(QStringLiteral("inviterId"));
        top->addWidget(id);
    }
    if (bind) {
        auto* button = new QPushButton(s.bind_inviter(), inviter);
        button->setObjectName(QStringLiteral("bindInviter"));
        button->setAccessibleName(s.bind_inviter());
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(34);
        // The radius of 17 is half the minimum height of 34, which gives the button round ends.
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: #2F6BFF; color: white; border: none; border-radius: 17px; padding: 0 16px;"
            " font-size: 14px; } QPushButton:focus { border: 2px solid #1C3957; }"));
        connect(button, &QPushButton::clicked, this, [this] { linkInviter(); });
        top->addWidget(button);
    }
    inviter->body()->addLayout(top);
    // The note on what binding brings is shown just while binding is still possible.
    if (bind) inviter->body()->addWidget(paragraph(s.bindInviterGet(), 13, kMuted, inviter));
    column->addWidget(inviter);

    // Counts.
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // The count is the number of loaded records, not a figure of its own, so it matches the cards
    // in the history below.
    const qsizetype count = c ? qsizetype(c->records().size()) : 0;
    auto* countTile = new StatTile(s.invite_count(), s.people_amount(QString::number(count)), parent);
    countTile->setObjectName(QStringLiteral("inviteCount"));
    auto* earned = new StatTile(s.time_earned(), c ? c->totalAward() : RecommendController::hoursText(0), parent);
    earned->setObjectName(QStringLiteral("timeEarned"));
    tiles->addWidget(countTile, 1);
    tiles->addWidget(earned, 1);
    column->addLayout(tiles);

    // Code and link.
    auto* share = new RewardCard(parent);
    // The user id is both the invitation code and the base of the link. Until it is known both
    // rows are empty and disabled, so there is nothing to copy.
    const auto uid = c ? c->userId() : std::nullopt;
    auto* code = new CopyRow(uid ? QString::number(*uid) : QString());
    code->setObjectName(QStringLiteral("inviteCode"));
    code->setEnabled(uid.has_value());
    share->body()->addWidget(captionRow(s.invite_code(), code, share));
    // The row shows the shortened link while the second argument carries the full one, which is
    // what gets copied.
    auto* link = new CopyRow(uid ? RecommendController::shortInviteLink(*uid) : QString(),
                             uid ? RecommendController::inviteLink(*uid) : QString());
    link->setObjectName(QStringLiteral("inviteLink"));
    link->setEnabled(uid.has_value());
    share->body()->addWidget(captionRow(s.invite_link(), link, share));
    column->addWidget(share);

    column->addWidget(description(c ? c->referRate() : std::nullopt, parent));

    // History.
    if (c && !c->records().empty()) {
        column->addWidget(label(s.invite_records(), 16, QFont::DemiBold, kText, parent));
        for (const AffiliateModel& r : c->records()) {
            // Every field of a record may be absent. A missing id or package leaves the value
            // empty, and a missing award counts as 0 seconds.
            auto* card = new RewardCard(parent);
            card->setObjectName(QStringLiteral("inviteRecord"));
            card->body()->addWidget(captionRow(
                s.invite_time(), DateExtensions::toFormatDate(r.logTime ? std::optional<qint64>(r.logTime->toInt())
                                                                        : std::nullopt),
                card));
            card->body()->addWidget(captionRow(s.invitee(), r.userid ? r.userid->toString() : QString(), card));
            card->body()->addWidget(captionRow(s.package_type(), r.shopName.value_or(QString()), card));
            card->body()->addWidget(captionRow(
                s.reward_duration(), RecommendController::hoursText(r.award ? r.award->toInt() : 0), card));
            column->addWidget(card);
        }
    } else {
        // Reached with an empty list and also without a controller, so before the first load the
        // user sees this card too.
        auto* none = new RewardCard(parent);
        none->setObjectName(QStringLiteral("noInvites"));
        QLabel* l = label(s.no_invites(), 14, QFont::Normal, kMuted, none);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumHeight(80);
        none->body()->addWidget(l);
        column->addWidget(none);
    }
}

// The view may be destroyed while the dialog is open, so it is watched through a QPointer and
// checked before any member is touched. The close icon ends here; an empty code is passed on, and
// the controller sends nothing for it.
QCoro::Task<void> RecommendView::linkInviter() {
    QPointer<RecommendView> self(this);
    const std::optional<QString> code = co_await LinkInviterDialog::ask();
    if (!self || !code || !m_controller) co_return;
    co_await m_controller->userBind(*code);
}

// Null in the signed-in form. Like the accessors below it searches the current form, so a form
// waiting for deletion is never found; the pointer is good until the next rebuild.
QPushButton* RecommendView::loginButton() const {
    return m_form ? m_form->findChild<QPushButton*>(QStringLiteral("recommendLogin")) : nullptr;
}
// Null when signed out, and also once an inviter is known, since the button is then not built.
QPushButton* RecommendView::bindButton() const {
    return m_form ? m_form->findChild<QPushButton*>(QStringLiteral("bindInviter")) : nullptr;
}
StatTile* RecommendView::countTile() const {
    return m_form ? m_form->findChild<StatTile*>(QStringLiteral("inviteCount")) : nullptr;
}
StatTile* RecommendView::earnedTile() const {
    return m_form ? m_form->findChild<StatTile*>(QStringLiteral("timeEarned")) : nullptr;
}
CopyRow* RecommendView::codeRow() const {
    return m_form ? m_form->findChild<CopyRow*>(QStringLiteral("inviteCode")) : nullptr;
}
CopyRow* RecommendView::linkRow() const {
    return m_form ? m_form->findChild<CopyRow*>(QStringLiteral("inviteLink")) : nullptr;
}
// Null when there is no inviter: the dash is part of the caption, not a value label.
QWidget* RecommendView::inviterValue() const {
    return m_form ? m_form->findChild<QWidget*>(QStringLiteral("inviterId")) : nullptr;
}
QList<QWidget*> RecommendView::recordCards() const {
    QList<QWidget*> out;
    if (!m_form) return out;
    for (QWidget* w : m_form->findChildren<QWidget*>(QStringLiteral("inviteRecord"))) out << w;
    return out;
}

// The index is just kept for pageIndex(). The controller and the view come from the two factory
// overrides in the class.
RecommendDesktopPage::RecommendDesktopPage(std::optional<int> pageIndex, QWidget* parent)
    : BasePageState<RecommendController>(parent), m_pageIndex(pageIndex) {
    setObjectName(QStringLiteral("recommendDesktopPage"));
}

// Registers a factory rather than a page, so a page comes into being when the factory is called,
// with the index it is given.
void RecommendPages::registerTab() {
    IndexTabs::setPage(IndexTabs::kRecommendations, [](int index) { return new RecommendDesktopPage(index); });
}
