/*
 * Draws the order, redeem code and perk screens, and the two dialogs opened from them, out of what
 * the controllers hold. A shared base lays out the bar and the scrolling area, and hands the
 * controller's notification id to a selector whose builder throws away the old box and has the
 * concrete page fill a new one. Widgets inside the box thus live only until the next rebuild, and
 * nothing outside may keep pointers to them. Redeeming runs as a coroutine: it opens the dialog,
 * waits for its answer and passes the code to the controller, whose reload then redraws the list.
 */
#include "app/pages/shop/history_pages.h"

#include "app/router/bottom_nav_utils.h"
#include "app/router/placeholder_page.h"
#include "app/router/route_utils.h"
#include "app/widgets/copy_row.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "app_assets/s.h"
#include "common_utils/utils/date_extensions.h"
#include "common_widgets/card_container.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/text_field.h"
#include "tressel_utils/widgets/selector_ids.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QColor kPage{0xF5, 0xF7, 0xFA};
constexpr QColor kText{0x1C, 0x39, 0x57};
constexpr QColor kMuted{0x8A, 0x94, 0xA6};
constexpr int kShopTab = 1;

// Sets size and colour through the font and the palette. Plain text format makes markup such as
// <b> in a service string appear literally instead of being rendered.
QLabel* label(const QString& text, QWidget* parent, int px, QColor color, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // orders, codes and perks come from the service
    QFont f = l->font();
    f.setPixelSize(px);
    if (bold) f.setWeight(QFont::DemiBold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QString numberText(const std::optional<JsonNumber>& n) {
    return n ? n->toString() : QString();
}

// An absent time gives an empty string. Integers and fractional numbers take separate calls, so a
// whole millisecond count is not passed through a double on the way.
QString dateText(const std::optional<JsonNumber>& ms) {
    if (!ms) return QString();
    return ms->isInteger() ? DateExtensions::toFormatDate(ms->toInt()) : DateExtensions::toFormatDate(ms->toDouble());
}

}  // namespace

// ---- base ----

HistoryPageBase::HistoryPageBase(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPage);
    setPalette(pal);
}

// Must be called from the concrete page's constructor, not from the base one: the builder below
// calls buildRows, which is still pure virtual while the base is being constructed. The pages also
// set m_controller in their initializer lists first, so buildRows can read it however early the
// builder runs.
void HistoryPageBase::init(NotifyMixin* controller, const QString& id, const QString& titleKey) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new SimpleAppBar(QString(), this);
    column->addWidget(m_bar);
    // The callback keeps the key rather than the translated title, so each run looks the text up
    // in the language current at that moment.
    AppLocale::bind(this, [this, titleKey] { m_bar->setTitle(S::current().text(titleKey)); });

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, kPage);
    body->setPalette(pal);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(20, 16, 20, 16);
    m_list = new SelectorIds(
        controller, {id},
        [this](QWidget* previous) -> QWidget* {
            // The empty state's label and button are children of the old box and die with it. Both
            // pointers are cleared here, because a rebuild that produces cards does not set them
            // again and emptyLabel() would otherwise return a dead widget.
            delete previous;
            m_empty = nullptr;
            m_emptyButton = nullptr;
            auto* box = new QWidget;
            // The column has to be on the box before buildRows runs: the pages add their cards
            // through box->layout(), and buildEmpty casts that layout to QVBoxLayout.
            auto* rows = new QVBoxLayout(box);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(12);
            buildRows(box);
            return box;
        },
        body);
    list->addWidget(m_list);
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // viewport.
    list->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
}

// Null until init has made the selector. The box is replaced at each rebuild, so fetch it again
// after a notification instead of storing it.
QWidget* HistoryPageBase::listHolder() const {
    return m_list ? m_list->child() : nullptr;
}

// Expects the box made by the builder in init, with its vertical layout in place. Call it at most
// once per rebuild, since m_empty and m_emptyButton remember a single pair of widgets.
void HistoryPageBase::buildEmpty(QWidget* box, const QString& text, const QString& action,
                                 std::function<void()> onAction) {
    auto* rows = static_cast<QVBoxLayout*>(box->layout());
    rows->addSpacing(60);
    m_empty = label(text, box, 15, kMuted);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setAccessibleName(text);
    rows->addWidget(m_empty);
    auto* button = new PrimaryButton(action, box);
    button->setObjectName(QStringLiteral("emptyAction"));
    button->setAccessibleName(action);
    m_emptyButton = button;
    // The box is the context object, so the connection and the stored action go away with the box
    // at the next rebuild.
    connect(button, &QPushButton::clicked, box, [fn = std::move(onAction)] { fn(); });
    rows->addWidget(button, 0, Qt::AlignHCenter);
}

// Lays the pairs out as a grid, names on the left and values on the right, one line per pair in
// the given order. The whole card is a single Tab stop, and its accessible name joins the pairs:
// {"Code", "AB12"} and {"Days", "30"} are read as "Code: AB12, Days: 30".
QWidget* HistoryPageBase::infoCard(const QList<std::pair<QString, QString>>& rows, QWidget* parent) {
    auto* card = new CardContainer(parent);
    card->setFocusPolicy(Qt::TabFocus);
    // The card has its column already; the grid goes inside it (a second layout on the card
    // would be refused and leak with its items).
    card->layout()->setContentsMargins(18, 14, 18, 14);
    auto* grid = new QGridLayout;
    static_cast<QBoxLayout*>(card->layout())->addLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    QStringList spoken;
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(label(rows[i].first, card, 14, kMuted), i, 0);
        auto* value = label(rows[i].second, card, 14, kText, true);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Selection is by mouse only, which keeps the values out of the Tab order and leaves the
        // card as the one stop.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, i, 1);
        spoken << rows[i].first + QStringLiteral(": ") + rows[i].second;
    }
    // The value column takes the spare width, so the names stay as narrow as their text.
    grid->setColumnStretch(1, 1);
    card->setAccessibleName(spoken.join(QStringLiteral(", ")));
    return card;
}

// ---- orders ----

MyOrderPage::MyOrderPage(MyOrderController* controller, QWidget* parent)
    : HistoryPageBase(QStringLiteral("myOrderPage"), parent), m_controller(controller) {
    init(controller, MyOrderController::kUpdateOrders, QStringLiteral("my_orders"));
}

// A missing controller is treated like an empty list. For an order with absent fields the rows
// remain, with an empty value beside the name.
void MyOrderPage::buildRows(QWidget* box) {
    const S s = S::current();
    if (!m_controller || m_controller->orders().empty()) {
        // The page is popped first and the shop tab is chosen after that. The action captures
        // nothing, so the second call does not depend on the page still being there.
        buildEmpty(box, s.noSubscribeDuration(), s.nowSubscribe(), [] {
            RouteUtils::pop();
            BottomNavUtils::jumpTo(kShopTab);
        });
        return;
    }
    for (const Order& o : m_controller->orders()) {
        box->layout()->addWidget(infoCard({{s.order_id(), o.orderid.value_or(QString())},
                                           {s.orderAmount(), numberText(o.amount)},
                                           {s.packageName(), o.shopName.value_or(QString())},
                                           {s.orderDate(), dateText(o.logTime)}},
                                          box));
    }
}

// ---- redeem codes ----

RedeemCodePage::RedeemCodePage(RedeemCodeController* controller, QWidget* parent)
    : HistoryPageBase(QStringLiteral("redeemCodePage"), parent), m_controller(controller) {
    init(controller, RedeemCodeController::kUpdateList, QStringLiteral("redeem_code"));
    // Comes after init, which creates m_bar. The button is appended to the bar's row, so it lands
    // at its trailing end; the cast below relies on that layout being a QHBoxLayout.
    m_add = new QPushButton(QStringLiteral("+"), m_bar);
    m_add->setObjectName(QStringLiteral("redeemAdd"));
    m_add->setFlat(true);
    m_add->setFixedSize(40, 40);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFocusPolicy(Qt::StrongFocus);
    m_add->setStyleSheet(QStringLiteral("QPushButton{font-size:28px;color:#1C3957;border:none;}"
                                        "QPushButton:focus{background:#E8EDF3;border-radius:20px;}"));
    static_cast<QHBoxLayout*>(m_bar->layout())->addWidget(m_add);
    AppLocale::bind(m_add, [this] { m_add->setAccessibleName(S::current().redeem_code()); });
    connect(m_add, &QPushButton::clicked, this, [this] { redeem(); });
}

// Started by the "+" button and by the empty state's action. Neither waits for the returned task,
// so the coroutine has to look after its own lifetime checks.
QCoro::Task<void> RedeemCodePage::redeem() {
    QPointer<RedeemCodePage> self(this);
    // Declared outside the block but filled inside it, so that the future outlives the local
    // completer. That copy is gone before the wait begins, and this frame does not keep a
    // completer alive alongside the one given to the dialog.
    std::optional<tressel::Completer<std::optional<QString>>::Future> future;
    {
        tressel::Completer<std::optional<QString>> answer;
        future.emplace(answer.future());
        DialogUtils::showDialog(new RedeemCodeDialogView(answer));
    }
    const std::optional<QString> code = co_await *future;
    // Three reasons to stop: the page was destroyed during the wait, the dialog gave no code, or
    // the controller is gone. An empty code is still a value here and goes on to the controller.
    if (!self || !code || !m_controller) co_return;
    // Started in its own statement: an argument temporary inside an awaited expression is
    // destroyed twice by this compiler.
    QCoro::Task<void> redeeming = m_controller->redeemCode(*code);
    co_await std::move(redeeming);
}

void RedeemCodePage::buildRows(QWidget* box) {
    const S s = S::current();
    if (!m_controller || m_controller->list().empty()) {
        // This action needs the page, so it holds a guarded pointer and tests it at the moment of
        // the click.
        QPointer<RedeemCodePage> self(this);
        buildEmpty(box, s.noRedeemRecord(), s.redeemNow(), [self] {
            if (self) self->redeem();
        });
        return;
    }
    for (const Redeem& r : m_controller->list()) {
        // The duration is a whole number of days followed by the translated word: a period of
        // 2592000 seconds shows 30.
        box->layout()->addWidget(infoCard({{s.cd_key(), r.code.value_or(QString())},
                                           {s.redeem_duration(), QString::number(r.days()) + QStringLiteral(" ") + s.days()},
                                           {s.date(), dateText(r.logTime)}},
                                          box));
    }
}

RedeemCodeDialogView::RedeemCodeDialogView(tressel::Completer<std::optional<QString>> answer, QWidget* parent)
    : ShopDialogFrame(S::current().redeem_code(), parent), m_answer(std::move(answer)) {
    setObjectName(QStringLiteral("redeemDialog"));
    const S s = S::current();
    m_field = new TextField(s.enter_redeem_code(), this);
    m_field->setObjectName(QStringLiteral("redeemField"));
    m_field->lineEdit()->setAlignment(Qt::AlignCenter);
    content()->addWidget(m_field);
    m_confirm = new PrimaryButton(s.confirm(), this);
    m_confirm->setObjectName(QStringLiteral("redeemConfirm"));
    content()->addWidget(m_confirm);
    // Shared by the button and by submitting the field. A null text becomes an empty one, so
    // confirming always yields a value and redeem() can tell it from no answer. The answer is
    // given before closing, while the view that owns m_answer is certain to exist.
    const auto done = [this] {
        const QString text = m_field->text();
        m_answer.complete(text.isNull() ? QStringLiteral("") : text);
        closeDialog();
    };
    connect(m_confirm, &QPushButton::clicked, this, done);
    connect(m_field, &TextField::submitted, this, done);
    // Keyboard order is close button, field, confirm.
    setTabOrder(closeButton(), m_field->lineEdit());
    setTabOrder(m_field->lineEdit(), m_confirm);
}

// ---- perks ----

MyBenefitsPage::MyBenefitsPage(MyBenefitsController* controller, QWidget* parent)
    : HistoryPageBase(QStringLiteral("myBenefitsPage"), parent), m_controller(controller) {
    init(controller, MyBenefitsController::kUpdateBenefits, QStringLiteral("member_benefits"));
}

// Finds the rows by the object name that buildRows gives them, so the two strings must stay equal.
// The list is empty while there is no holder, and its pointers last until the next rebuild.
QList<QPushButton*> MyBenefitsPage::rows() const {
    QList<QPushButton*> out;
    if (QWidget* holder = listHolder()) {
        for (auto* b : holder->findChildren<QPushButton*>(QStringLiteral("benefitRow"))) out << b;
    }
    return out;
}

// With no perks the box is left empty: this page does not call buildEmpty, so emptyLabel() and
// emptyButton() stay null.
void MyBenefitsPage::buildRows(QWidget* box) {
    if (!m_controller) return;
    for (const Benefits& b : m_controller->benefits()) {
        const QString name = b.name.value_or(QString());
        auto* row = new QPushButton(box);
        row->setObjectName(QStringLiteral("benefitRow"));
        row->setAccessibleName(name);
        row->setFocusPolicy(Qt::StrongFocus);
        row->setCursor(Qt::PointingHandCursor);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it, so the height is set by hand. The contents need 68: the 48 picture and
        // margins of 10 above and below.
        row->setMinimumHeight(72);
        row->setStyleSheet(QStringLiteral("QPushButton{background:white;border:1px solid #E3E7EE;border-radius:12px;}"
                                          "QPushButton:focus{border:2px solid #2F6BFF;}"
                                          "QPushButton:hover{background:#F4F7FF;}"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(14);
        auto* picture = new QLabel(row);
        picture->setObjectName(QStringLiteral("benefitImage"));
        // The picture is an asset chosen by the perk's name; the image link in the answer is not
        // used here. The device pixel ratio is passed along so the pixmap can suit a high-density
        // screen.
        picture->setPixmap(AppAssets::pixmap(b.imageAsset(), QSize(48, 48), devicePixelRatioF()));
        picture->setFixedSize(48, 48);
        // The picture, title and arrow let the mouse through, so a press anywhere on the row
        // reaches the button and its hover style.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(picture);
        auto* title = label(name, row, 16, kText, true);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(title, 1);
        auto* arrow = label(QStringLiteral("›"), row, 22, kMuted);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(arrow);
        // The perk is captured by value, because a later load replaces the controller's vector and
        // a reference into it would dangle.
        connect(row, &QPushButton::clicked, row, [b] { DialogUtils::showDialog(new BenefitDetailView(b)); });
        box->layout()->addWidget(row);
    }
}

// Titled with the perk's name, or with the general perks title when the name is absent. All four
// fields get a row, even those without a value.
BenefitDetailView::BenefitDetailView(const Benefits& benefit, QWidget* parent)
    : ShopDialogFrame(benefit.name.value_or(S::current().member_benefits()), parent, 400) {
    setObjectName(QStringLiteral("benefitDetail"));
    const S s = S::current();
    const QList<std::pair<QString, QString>> fields{{s.account_name(), benefit.username.value_or(QString())},
                                                    {s.web_link(), benefit.url.value_or(QString())},
                                                    {s.account_password(), benefit.password.value_or(QString())},
                                                    {QStringLiteral("PIN"), benefit.pin.value_or(QString())}};
    // Each pass links the last focus stop to the new row, so Tab goes from the close button
    // through the rows from top to bottom. m_rows keeps the same order.
    QWidget* previous = closeButton();
    for (const auto& [name, value] : fields) {
        content()->addWidget(label(name, this, 13, kMuted));
        auto* row = new CopyRow(value, value, this);
        row->setToastText(s.copy_successful());
        content()->addWidget(row);
        setTabOrder(previous, row);
        previous = row;
        m_rows << row;
    }
}
