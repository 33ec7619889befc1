/*
 * Builds the card at the top of the home list from the stored account state and replaces it whole
 * whenever that state or the language changes. The constructor prepares the layout and the button
 * actions, then the first refresh picks a kind and builds its card. Three kinds share one layout
 * of text and button; the membership card has its own, with tag, time left and expiry line. Since
 * a card is never updated in place, the pointers to its parts are valid only until the next
 * refresh.
 */
#include "app/pages/home/widgets/header_card.h"

#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/home/home_controller.h"
#include "app/pages/home/remaining_time.h"
#include "app/pages/home/widgets/home_style.h"
#include "app_assets/s.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/date_extensions.h"
#include "common_utils/utils/throttle.h"
#include "common_widgets/primary_button.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace home_style;

namespace {

// A rounded card; the membership card is the dark one.
class HeaderCardFrame final : public QWidget {
public:
    HeaderCardFrame(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
        // The corners outside the rounded path are not painted, so the page behind has to show
        // through there.
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the edge in by half a pixel centres the 1-pixel outline on whole pixels, so it
        // stays sharp and is not cut off at the widget's border.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 16, 16);
        if (m_dark) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, kPrimary);
            g.setColorAt(1, kPrimaryLight);
            p.fillPath(path, g);
        } else {
            p.fillPath(path, kCard);
            p.setPen(QPen(kLine, 1));
            p.drawPath(path);
        }
        if (hasFocus()) {
            p.setPen(QPen(m_dark ? Qt::white : QColor(0x2F, 0x6B, 0xFF), 2));
            // The ring lies 2 further in than the card's edge, so its radius is 16 - 2 = 14 and
            // the two curves run parallel.
            p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 14, 14);
        }
    }
    void focusInEvent(QFocusEvent* e) override {
        // paintEvent draws the ring from hasFocus(), so a change of focus has to repaint the card.
        update();
        QWidget::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        update();
        QWidget::focusOutEvent(e);
    }

private:
    bool m_dark;
};

// A small rounded label in the colour of the membership kind.
class TagPill final : public QLabel {
public:
    TagPill(const QString& text, QColor color, QWidget* parent) : QLabel(text, parent), m_color(color) {
        setTextFormat(Qt::PlainText);
        setFont(sized(QFont(), 12, QFont::DemiBold));
        // The margins count towards the label's size hint, and the fixed size policy holds the
        // pill to that hint. This is what leaves room for the round ends beside the text.
        setContentsMargins(10, 3, 10, 3);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::white);
        setPalette(p);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        // A radius of half the height turns both ends into half circles at whatever height the
        // font gives.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // QLabel opens its own painter on this widget, and only one may be active at a time, so
        // this one must end first. The text then lands on top of the pill.
        p.end();
        QLabel::paintEvent(e);
    }

private:
    QColor m_color;
};

// Makes a label whose accessible name is the text given here. Changing the text later would leave
// the old name behind, so the cards build new labels instead.
QLabel* label(const QString& text, const QFont& f, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);  // account names and e-mail addresses come from the backend
    l->setText(text);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setAccessibleName(text);
    return l;
}

}  // namespace

HeaderSection::HeaderSection(HomeController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("homeHeader"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both push the sign-in page; the renewal goes to the shop's tab.
    m_login = throttle([c = m_controller] {
        if (c) c->ui().push(QStringLiteral("/login"), {});
    });
    m_renew = throttle([c = m_controller] {
        if (c) c->ui().jumpTo(HomeController::kShopTab);
    });
    m_dailyRewards = throttle([c = m_controller] {
        if (c) c->ui().push(QStringLiteral("/dailyCheckIn"), {});
    });
    // Must come last: refresh adds the card to the layout and copies the actions above into its
    // buttons.
    refresh();
}

// The order of the tests decides. A running free trial wins even over a signed-in account, and the
// membership is checked only after sign-in, so someone signed out gets the invitation and not the
// renewal reminder.
HeaderSection::Kind HeaderSection::kindNow() {
    if (StorageUtil::freeTrial()) return Kind::freeTrial;
    if (!StorageUtil::isLogin()) return Kind::signIn;
    if (!HomeController::vipAvailableNow()) return Kind::renewal;
    return Kind::membership;
}

void HeaderSection::refresh() {
    // Has to be read before the old card is hidden, because hiding a widget takes the focus away
    // from it. Focus on a button inside the card counts as well.
    const bool hadFocus = m_card && (m_card->hasFocus() || m_card->isAncestorOf(QApplication::focusWidget()));
    if (m_card) {
        m_card->hide();
        // Hiding removes the old card from the layout's space at once, while the deletion waits
        // for the event loop. A refresh set off by a click on the card therefore does not destroy
        // the button whose signal is still being delivered.
        m_card->deleteLater();
    }
    // These belong to the old card, which still exists for a moment. Clearing them keeps the
    // accessors from returning its buttons, and the membership card relies on m_button being null
    // further down.
    m_button = nullptr;
    m_checkIn = nullptr;
    m_remaining.clear();
    m_kind = kindNow();
    const S s = S::current();
    switch (m_kind) {
    case Kind::freeTrial: {
        const auto minutes = m_controller ? m_controller->freeTrialText() : std::nullopt;
        // Without a controller or a trial text the card is built with an empty string and shows
        // its button alone.
        m_card =
            buildActionCard(minutes ? s.new_user_trial_15min(*minutes) : QString(), s.login_now(), kPrimary, m_login);
        break;
    }
    case Kind::signIn:
        m_card = buildActionCard(s.signUpNowToUse(), s.home_login_now(), kPrimary, m_login);
        break;
    case Kind::renewal:
        m_card = buildActionCard(s.vip_expired(), s.renewNow(), kRed, m_renew);
        break;
    case Kind::membership:
        m_card = buildMembershipCard();
        break;
    }
    layout()->addWidget(m_card);
    // Keyboard users keep their place across a rebuild: focus goes to the new card's button, or to
    // the card itself for a membership, where m_button stays null.
    if (hadFocus) {
        if (m_button) {
            m_button->setFocus(Qt::OtherFocusReason);
        } else {
            m_card->setFocus(Qt::OtherFocusReason);
        }
    }
}

QWidget* HeaderSection::buildActionCard(const QString& text, const QString& buttonText, const QColor& buttonColor,
                                        const std::function<void()>& action) {
    auto* card = new HeaderCardFrame(false, this);
    card->setObjectName(QStringLiteral("headerCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 18, 18, 18);
    row->setSpacing(16);
    auto* text_ = label(text, sized(QFont(), 16, QFont::DemiBold), kPrimary, card);
    text_->setObjectName(QStringLiteral("headerCardText"));
    text_->setWordWrap(true);
    text_->setVisible(!text.isEmpty());
    row->addWidget(text_, 1);
    // The hidden label takes no space, so a stretch stands in for it and keeps the button at the
    // right edge.
    if (text.isEmpty()) row->addStretch(1);
    auto* button = new PrimaryButton(buttonText, card);
    button->setObjectName(QStringLiteral("headerCardButton"));
    button->setColor(buttonColor);
    button->setAccessibleName(buttonText);
    // The action is copied into the handler because the reference ends with this call. With the
    // card as context, the connection goes away together with the card.
    QObject::connect(button, &QPushButton::clicked, card, [action] { action(); });
    row->addWidget(button, 0, Qt::AlignVCenter);
    m_button = button;
    return card;
}

// Builds the card from top to bottom: tag and check-in button, time left, expiry line. Besides the
// widget it sets m_checkIn and m_remaining, but leaves m_button null.
QWidget* HeaderSection::buildMembershipCard() {
    const S s = S::current();
    auto* card = new HeaderCardFrame(true, this);
    card->setObjectName(QStringLiteral("membershipCard"));
    // Focusable so a screen reader can land on the membership summary.
    card->setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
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
    auto* tag = new TagPill(tagText, tagColor, card);
    tag->setObjectName(QStringLiteral("membershipTag"));
    tag->setAccessibleName(tagText);
    top->addWidget(tag);
    top->addWidget(label(s.your_vip_duration(), sized(QFont(), 14, QFont::DemiBold), Qt::white, card));
    top->addStretch(1);
    // The way from the membership card to the check-in rewards.
    auto* checkIn = new QPushButton(s.dailySignIn(), card);
    checkIn->setObjectName(QStringLiteral("membershipCheckIn"));
    checkIn->setAccessibleName(s.dailySignIn());
    checkIn->setCursor(Qt::PointingHandCursor);
    checkIn->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255,255,255,40); color: white; border: none; border-radius: 13px;"
        " padding: 4px 12px; font-size: 12px; font-weight: 600; }"
        "QPushButton:focus { border: 2px solid white; }"));
    QObject::connect(checkIn, &QPushButton::clicked, card, [action = m_dailyRewards] { action(); });
    top->addWidget(checkIn);
    m_checkIn = checkIn;
    column->addLayout(top);

    const auto remaining = RemainingTime::fromMs(UserInfoStorage::diff().count());
    auto* amount = new QHBoxLayout;
    amount->setSpacing(6);
    QColor soft(255, 255, 255, 200);
    // Whole days are shown as a large number with a separate unit, all aligned at the bottom
    // because the font sizes differ (36 beside 14 and 15). Otherwise one text holds the hours.
    if (remaining.inDays()) {
        // The leading word may be empty in a translation; adding it anyway would leave a gap of 6
        // before the number.
        if (!s.remaining().isEmpty()) {
            amount->addWidget(label(s.remaining(), sized(QFont(), 14), soft, card), 0, Qt::AlignBottom);
        }
        auto* number = label(QString::number(remaining.days), sized(QFont(), 36, QFont::Bold), Qt::white, card);
        number->setObjectName(QStringLiteral("remainingNumber"));
        amount->addWidget(number, 0, Qt::AlignBottom);
        auto* unit = label(s.days(), sized(QFont(), 15, QFont::DemiBold), soft, card);
        unit->setObjectName(QStringLiteral("remainingUnit"));
        amount->addWidget(unit, 0, Qt::AlignBottom);
    } else {
        auto* hours = label(remaining.hoursText(s), sized(QFont(), 28, QFont::Bold), Qt::white, card);
        hours->setObjectName(QStringLiteral("remainingHours"));
        amount->addWidget(hours, 0, Qt::AlignBottom);
    }
    amount->addStretch(1);
    column->addLayout(amount);
    m_remaining = remaining.spokenText(s);

    const auto info = UserInfoStorage::loadUserInfo();
    // The expiry stays empty when there is no stored user info or it has no expire time, and the
    // formatter is called either way.
    const auto expiry = info && info->expireTime ? std::optional<qint64>(info->expireTime->toInt()) : std::nullopt;
    QString expiryLine = DateExtensions::toFormatDate(expiry);
    if (!s.expiry_date().isEmpty()) expiryLine += QLatin1Char(' ') + s.expiry_date();
    auto* expiryLabel = label(expiryLine, sized(QFont(), 12), soft, card);
    expiryLabel->setObjectName(QStringLiteral("expiryLine"));
    column->addWidget(expiryLabel);

    // The card takes focus as a whole, so its name joins the tag, caption, time left and expiry
    // line into one sentence to be read out.
    card->setAccessibleName(
        QStringList{tagText, s.your_vip_duration(), m_remaining, expiryLine}.join(QLatin1Char(' ')));
    return card;
}

void HeaderSection::changeEvent(QEvent* event) {
    // The texts are fetched while a card is being built, so a new language needs a full rebuild.
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}
