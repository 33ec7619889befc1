/*
 * Supplies the shared look of the account screens: a scrolling page frame, a membership banner,
 * rows in rounded groups and the deletion dialog. Banner, rows, groups and dialog paint their own
 * shapes, while text colours are set through palettes, pens or style sheets. The banner reads the
 * stored user data itself and rebuilds its content on each refresh, whereas a row keeps the texts
 * it was constructed with. The dialog passes its answer to a waiting coroutine through a
 * completer, and the lifetime of that completer decides what a dismissal means.
 */
#include "app/pages/account/account_widgets.h"

#include "app/app_utils/storage/user_info_storage.h"
#include "app/router/placeholder_page.h"
#include "app/widgets/copy_row.h"
#include "app_assets/s.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/primary_button.h"
#include "engine/completer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace account_style;

// Changes a copy, so the family and other traits of the base font carry over and the widget keeps
// its old font until setFont is called.
QFont account_style::sized(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// Forces plain text because QLabel otherwise guesses the format, and a name that looked like HTML
// would be rendered as such. The colour goes into the WindowText role, which QLabel draws its text
// with.
QLabel* account_style::label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                             QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // account names, devices and addresses come from the service
    l->setFont(sized(l->font(), pixelSize, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setAccessibleName(text);
    return l;
}

// ---- page frame ----

AccountScaffold::AccountScaffold(const QString& title, QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kPage);
    setPalette(p);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = new SimpleAppBar(title, this);
    column->addWidget(m_appBar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("accountScroll"));
    // Lets the body grow to fill the viewport, which gives the stretches added by the pages room
    // to work. Taller content scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll area accepts focus by default; without this, Tab would stop on it on the way to the
    // fields.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_bodyWidget = new QWidget(scroll);
    // Fills with the same palette as the frame, so the scrolled area does not stand out from the
    // page.
    m_bodyWidget->setAutoFillBackground(true);
    m_bodyWidget->setPalette(p);
    m_body = new QVBoxLayout(m_bodyWidget);
    m_body->setContentsMargins(24, 16, 24, 24);
    m_body->setSpacing(14);
    scroll->setWidget(m_bodyWidget);
    column->addWidget(scroll, 1);
}

// ---- membership banner ----

namespace {

// Whole milliseconds, the unit that the remaining time is compared in; a day comes to 86'400'000.
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

class TagPill final : public QLabel {
public:
    TagPill(const QString& text, QColor color, QWidget* parent) : QLabel(text, parent), m_color(color) {
        setTextFormat(Qt::PlainText);  // tags come from the service
        setFont(sized(font(), 12, QFont::DemiBold));
        setContentsMargins(10, 3, 10, 3);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::white);
        setPalette(p);
        // The pill keeps to its text plus the margins above instead of stretching with the row.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // A widget can have only one active painter, so this one must end before QLabel opens its
        // own to draw the text over the pill.
        p.end();
        QLabel::paintEvent(e);
    }

private:
    QColor m_color;
};

}  // namespace

MembershipBanner::MembershipBanner(std::function<void()> renew, QWidget* parent)
    : QWidget(parent), m_renewAction(std::move(renew)) {
    setObjectName(QStringLiteral("membershipBanner"));
    // Leaves the corners outside the rounded gradient unpainted, so the page shows through there.
    setAttribute(Qt::WA_TranslucentBackground);
    // refresh() adds its content to layout(), so the layout must exist before the first call.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    refresh();
}

// Chooses the form by the largest unit that is still whole: 86'400'000 ms or more shows days,
// 60'000 or more shows hours and minutes. Anything less, including a negative value after expiry,
// offers renewal, so 59'999 ms already does.
MembershipBanner::Remaining MembershipBanner::remainingNow() {
    const qint64 left = UserInfoStorage::diff().count();
    if (left >= kDayMs) return Remaining::days;
    if (left >= kMinuteMs) return Remaining::hoursAndMinutes;
    return Remaining::renew;
}

// Replaces the whole content instead of updating labels. The tag, renew button and copy row are
// new objects afterwards, so a pointer to one of them must not be kept across a refresh.
void MembershipBanner::refresh() {
    // Deletion is deferred because the call may come from a signal of a widget inside the old
    // content, such as the renew button. Hiding it first takes it off the screen and out of the
    // layout's reckoning until then.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    const S s = S::current();
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const bool expired = UserInfoStorage::isExpired();
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    // Cleared first, because the old tag is on its way out with the old content and an expired
    // membership gets no new one. m_renew is cleared below for the same reason.
    m_tag = nullptr;
    if (!expired) {
        QString tagText;
        QColor tagColor;
        switch (UserInfoStorage::vipTagType()) {
        case VipTagType::standard:
            tagText = s.tagStandard();
            tagColor = kTagStandard;
            break;
        case VipTagType::lite:
            tagText = s.tagLite();
            tagColor = kTagLite;
            break;
        case VipTagType::trial:
            tagText = s.tagTrial();
            tagColor = kTagTrial;
            break;
        }
        m_tag = new TagPill(tagText, tagColor, m_content);
        m_tag->setObjectName(QStringLiteral("membershipTag"));
        top->addWidget(m_tag);
    }
    auto* caption = label(expired ? s.vip_expired() : s.your_vip_duration(), 14, QFont::DemiBold, Qt::white, m_content);
    caption->setObjectName(QStringLiteral("membershipCaption"));
    top->addWidget(caption);
    top->addStretch(1);
    column->addLayout(top);

    auto* amount = new QHBoxLayout;
    amount->setSpacing(6);
    const QColor soft(255, 255, 255, 200);
    // An expiry in the past gives a negative difference; holding it at 0 keeps negative figures
    // off the banner.
    const qint64 left = std::max<qint64>(0, UserInfoStorage::diff().count());
    m_remaining = remainingNow();
    m_renew = nullptr;
    switch (m_remaining) {
    case Remaining::days: {
        // Rounds down: 200'000'000 ms gives 2 days, and the remaining 27'200'000 ms are not shown.
        const QString days = QString::number(left / kDayMs);
        // Left out when the current language has no word before the number, as an empty label
        // would still add its spacing.
        if (!s.remaining().isEmpty()) amount->addWidget(label(s.remaining(), 14, QFont::Normal, soft, m_content), 0, Qt::AlignBottom);
        auto* number = label(days, 34, QFont::Bold, Qt::white, m_content);
        number->setObjectName(QStringLiteral("remainingNumber"));
        amount->addWidget(number, 0, Qt::AlignBottom);
        amount->addWidget(label(s.days(), 15, QFont::DemiBold, soft, m_content), 0, Qt::AlignBottom);
        m_remainingText = days + QLatin1Char(' ') + s.days();
        break;
    }
    case Remaining::hoursAndMinutes: {
        // The minutes are what is left after whole hours: 5'430'000 ms gives 1 hour and, from the
        // remaining 1'830'000 ms, 30 minutes. The last 30 seconds are dropped.
        m_remainingText = QStringLiteral("%1 %2 %3 %4")
                              .arg(left / kHourMs)
                              .arg(s.hours())
                              .arg((left % kHourMs) / kMinuteMs)
                              .arg(s.mins());
        auto* hours = label(m_remainingText, 26, QFont::Bold, Qt::white, m_content);
        hours->setObjectName(QStringLiteral("remainingHours"));
        amount->addWidget(hours, 0, Qt::AlignBottom);
        break;
    }
    case Remaining::renew: {
        m_remainingText = s.renewNow();
        auto* button = new PrimaryButton(s.renewNow(), m_content);
        button->setObjectName(QStringLiteral("renewNow"));
        button->setColor(kRed);
        button->setAccessibleName(s.renewNow());
        connect(button, &QPushButton::clicked, this, [this] {
            // Calling an empty std::function would throw, so a banner made without an action
            // ignores the click.
            if (m_renewAction) m_renewAction();
        });
        amount->addWidget(button);
        m_renew = button;
        break;
    }
    }
    amount->addStretch(1);
    column->addLayout(amount);

    const QString id = UserInfoStorage::userId();
    m_copy = new CopyRow(QString(), QString(), m_content);
    m_copy->setObjectName(QStringLiteral("userIdCopy"));
    QPalette cp = m_copy->palette();
    cp.setColor(QPalette::WindowText, soft);
    m_copy->setPalette(cp);
    m_copy->setFont(sized(m_copy->font(), 13));
    // The text goes in after the font, so the row is measured in the font it is drawn in.
    m_copy->setContent(s.userId() + QStringLiteral(":") + id, id);
    // The whole width: the row draws its text at the left and measures it in the polished font.
    m_copy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_copy);

    layout()->addWidget(m_content);
    // The pattern matches a string with at least one character, so empty parts drop out and an
    // expired banner, which has no tag, does not begin with a stray space.
    setAccessibleName(QStringList{m_tag ? m_tag->text() : QString(), caption->text(), m_remainingText}
                          .filter(QRegularExpression(QStringLiteral("."))).join(QLatin1Char(' ')));
}

void MembershipBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 16, 16);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kPrimary);
    g.setColorAt(1, kPrimaryLight);
    p.fillPath(path, g);
}

void MembershipBanner::changeEvent(QEvent* event) {
    // The texts are fixed when the content is built, so a new language needs a rebuild.
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

// ---- rows ----

AccountRow::AccountRow(const QString& title, const QString& value, bool acts, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_value(value), m_acts(acts) {
    setText(title);
    setAccessibleName(value.isEmpty() ? title : title + QLatin1Char(' ') + value);
    // m_acts governs only focus, cursor and arrow. A row that does not act still emits clicked()
    // as any button does, so a caller simply leaves it unconnected.
    setFocusPolicy(acts ? Qt::StrongFocus : Qt::NoFocus);
    if (acts) setCursor(Qt::PointingHandCursor);
    setFont(sized(font(), 15));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AccountRow::sizeHint() const {
    const QFontMetrics fm(font());
    // The 80 covers 16 of padding on each side, the 16 gap between the texts and 18 for the arrow,
    // 66 in total, with 14 to spare.
    return {fm.horizontalAdvance(m_title) + fm.horizontalAdvance(m_value) + 80, 52};
}

void AccountRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || hasFocus()) {
        p.fillRect(rect(), QColor(0xF0, 0xF3, 0xF8));
    }
    const QFontMetrics fm(font());
    const int pad = 16;
    const int arrow = m_acts ? 18 : 0;
    const int titleW = fm.horizontalAdvance(m_title);
    p.setPen(m_titleColor);
    p.drawText(QRect(pad, 0, titleW, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    const int valueRight = width() - pad - arrow;
    // The value gets what the title leaves. In an acting row 320 wide with a 60-pixel title,
    // valueRight is 286 and the value has 286 - 92 = 194 pixels; a longer value loses its middle,
    // so both ends stay readable. The clamp covers a title that takes up everything.
    const int valueW = std::max(0, valueRight - (pad + titleW + 16));
    p.setPen(kMuted);
    p.drawText(QRect(valueRight - valueW, 0, valueW, height()), Qt::AlignVCenter | Qt::AlignRight,
               fm.elidedText(m_value, Qt::ElideMiddle, valueW));
    if (m_acts) {
        p.setPen(QPen(kMuted, 1.6));
        // Two strokes meet at x + 2, 20 pixels from the right edge, within the 18 pixels kept free
        // for the arrow.
        const int x = width() - pad - 6;
        const int y = height() / 2;
        p.drawLine(QPointF(x - 3, y - 5), QPointF(x + 2, y));
        p.drawLine(QPointF(x + 2, y), QPointF(x - 3, y + 5));
    }
    if (hasFocus()) {
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        // The inset of 2 keeps the 2-pixel stroke wholly inside the row. It is drawn last so that
        // it lies over the text.
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
}

RowGroup::RowGroup(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(0);
}

void RowGroup::addRow(QWidget* row) {
    // The layout reparents the row to this group, which owns it from then on.
    m_layout->addWidget(row);
}

void RowGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, Qt::white);
    p.setPen(QPen(kLine, 1));
    // Stops one short, so the last item has no line below it; hidden rows and items without a
    // widget are skipped. The line lies on the row's own bottom pixels, and since children paint
    // after their parent, the fill of a pressed or focused row covers it.
    for (int i = 0; i + 1 < m_layout->count(); ++i) {
        QWidget* w = m_layout->itemAt(i)->widget();
        if (!w || !w->isVisible()) continue;
        const int y = w->geometry().bottom();
        p.drawLine(16, y, width() - 16, y);
    }
}

// ---- deletion dialog ----

DeleteAccountDialog::DeleteAccountDialog(QWidget* parent) : QWidget(parent) {
    const S s = S::current();
    setObjectName(QStringLiteral("deleteAccountDialog"));
    setAccessibleName(s.signOutTitle());
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);

    auto* icon = new QLabel(QStringLiteral("i"), this);
    icon->setObjectName(QStringLiteral("deleteIcon"));
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("QLabel { background: #E5484D; color: white; border-radius: 24px;"
                                       " font: bold 26px serif; }"));
    icon->setAccessibleName(QString());
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = label(s.signOutTitle(), 18, QFont::DemiBold, kText, this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* desc = label(s.signOutDesc(), 14, QFont::Normal, kMuted, this);
    desc->setAlignment(Qt::AlignCenter);
    desc->setWordWrap(true);
    column->addWidget(desc);
    column->addSpacing(6);

    m_continue = new PrimaryButton(s.continueBtn(), this);
    m_continue->setObjectName(QStringLiteral("deleteContinue"));
    static_cast<PrimaryButton*>(m_continue)->setColor(kRed);
    m_continue->setAccessibleName(s.continueBtn());
    column->addWidget(m_continue);
    m_cancel = new QPushButton(s.cancel(), this);
    m_cancel->setObjectName(QStringLiteral("deleteCancel"));
    m_cancel->setAccessibleName(s.cancel());
    m_cancel->setFlat(true);
    m_cancel->setMinimumHeight(40);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: #8A94A6; font-size: 15px; border: none; }"
                                           "QPushButton:focus { background: #EEF1F6; border-radius: 8px; }"));
    column->addWidget(m_cancel);

    // The buttons only report the choice. Closing the dialog is left to whoever listens, here the
    // connection made in ask().
    connect(m_continue, &QPushButton::clicked, this, [this] { Q_EMIT answered(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Q_EMIT answered(false); });
    setTabOrder(m_continue, m_cancel);
    // Starts on Cancel, so a key press on the focused button right after opening declines the
    // deletion.
    m_cancel->setFocus();
}

void DeleteAccountDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(path, Qt::white);
}

QCoro::Task<bool> DeleteAccountDialog::ask() {
    auto completer = std::make_shared<tressel::Completer<bool>>();
    // Taken now, since the local completer handle is given up before the wait begins.
    auto future = completer->future();
    auto* dialog = new DeleteAccountDialog;
    // The dialog's connection holds the only producer handle: a dialog closed any other way
    // (mask, Escape) answers false when it goes.
    QObject::connect(dialog, &DeleteAccountDialog::answered, dialog, [completer](bool confirmed) {
        // The answer must be set before the dismissal, which may destroy the dialog and this
        // lambda along with the last completer handle; in the other order a confirmation could end
        // as false.
        completer->complete(confirmed);
        DialogUtils::dismiss();
    });
    // Without this the suspended coroutine would itself keep the completer alive, and a dialog
    // closed by mask or Escape would leave it waiting for good.
    completer.reset();
    DialogUtils::showDialog(dialog);
    co_return co_await future;
}
