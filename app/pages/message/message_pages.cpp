/*
 * Draws the message list and the detail page, and registers their routes and the shell tab. Both
 * views redraw from their controller when it notifies them: the list makes one MessageRow per
 * message, and the detail view fills its title, time and body. Activating a row pushes
 * "/messageDetail" with that message's identifier as text, from which the route builds the detail
 * controller. Titles are shown as plain text and the body as HTML in InertTextBrowser, which
 * answers resource requests itself and hands clicked links to UrlUtil.
 */
#include "app/pages/message/message_pages.h"

#include "app/pages/index/index_tabs.h"
#include "app/router/base_route.h"
#include "app/router/placeholder_page.h"
#include "app/router/route_providers.h"
#include "app/router/route_utils.h"
#include "app_assets/s.h"
#include "common_utils/utils/date_extensions.h"
#include "common_utils/utils/toast_presenter.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/pull_to_refresh.h"
#include "common_widgets/refresh_controller.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

QLabel* makeLabel(const QString& text, int px, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // QLabel's default is to detect rich text, so markup inside a title would otherwise be
    // rendered.
    l->setTextFormat(Qt::PlainText);  // titles come from the service
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// One line, cut with an ellipsis to the width it gets.
class OneLineLabel final : public QLabel {
public:
    OneLineLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text) {
        setTextFormat(Qt::PlainText);  // titles come from the service
        // With the horizontal size hint ignored, a long title cannot widen the row or the page;
        // the label takes the width the layout leaves for it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
        setText(text);
    }
    // Unlike the constructor, this cuts the text at once, because a label that already has its
    // size may get no resize event. The accessible name keeps the full text.
    void setFullText(const QString& text) {
        m_full = text;
        setAccessibleName(text);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(width(), 40)));
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        // Cuts from m_full, not from the shown text, so a label that grows wider gets its missing
        // words back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(e);
    }

private:
    QString m_full;
};

const QColor kText(0x1C, 0x39, 0x57);
const QColor kMuted(0x8A, 0x94, 0xA6);
const QColor kRed(0xE5, 0x48, 0x4D);

}  // namespace

// ---- list ----------------------------------------------------------------------------------

MessageRow::MessageRow(const Message& message, QWidget* parent) : QWidget(parent), m_unread(message.unread()) {
    setObjectName(QStringLiteral("messageRow"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // The left margin of 28 leaves room for the unread dot, which paintEvent() draws there.
    row->setContentsMargins(28, 12, 16, 12);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    const QString title = message.title.value_or(QString());
    auto* t = new OneLineLabel(title, this);
    QFont f = t->font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    t->setFont(f);
    column->addWidget(t);
    auto* sub = new OneLineLabel(message.subtitle.value_or(QString()), this);
    QFont sf = sub->font();
    sf.setPixelSize(13);
    sub->setFont(sf);
    QPalette p = sub->palette();
    p.setColor(QPalette::WindowText, kMuted);
    sub->setPalette(p);
    column->addWidget(sub);
    row->addLayout(column, 1);
    row->addWidget(makeLabel(QStringLiteral("\u203A"), 22, QFont::Normal, kMuted, this));
    setAccessibleName(title);
    setAccessibleDescription(message.subtitle.value_or(QString()));
}

void MessageRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) p.fillRect(rect(), QColor(0xF0, 0xF4, 0xF8));
    if (m_unread) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        // Centred at x = 14 with radius 4, the dot covers x from 10 to 18, inside the 28 pixel
        // margin and clear of the title. The separator below starts at 28, in line with the text.
        p.drawEllipse(QPointF(14, height() / 2.0), 4, 4);
    }
    p.setPen(QColor(0xE6, 0xEA, 0xEF));
    p.drawLine(28, height() - 1, width(), height() - 1);
}

void MessageRow::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing the button outside the row cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Q_EMIT activated();
}

void MessageRow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        Q_EMIT activated();
        return;
    }
    // Other keys go to the base class, which leaves them unhandled so that a parent widget can use
    // them.
    QWidget::keyPressEvent(e);
}

MessageListView::MessageListView(MessageController* controller, bool showBack, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("messageList"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new SimpleAppBar(S::current().notifications(), this);
    // The shell tab has nothing to go back to, so only the pushed "/message" page keeps the
    // button.
    if (!showBack && bar->backButton()) bar->backButton()->hide();
    layout->addWidget(bar);

    m_area = new PullToRefreshArea(this);
    m_refresh = new RefreshController(this);
    m_area->setRefreshController(m_refresh);
    connect(m_refresh, &RefreshController::refreshRequested, this, [this] {
        if (m_controller) m_controller->fetchMessage();
        m_refresh->refreshCompleted(true);  // the pull ends at once; the list follows its fetch
    });
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // This stretch must stay the last item: it keeps a short list at the top, and rebuild()
    // inserts rows before it.
    m_listLayout->addStretch(1);
    m_area->setWidget(m_list);
    m_area->setWidgetResizable(true);
    layout->addWidget(m_area, 1);

    if (m_controller) {
        // A rebuild replaces every row and so loses the keyboard focus. It therefore runs only
        // when the notification value differs from the one the last rebuild() stored.
        m_controller->addListener(this, [this] {
            const int v = m_controller->getMultiIdValue(m_controller->shouldNotifyIds());
            if (v != m_value) rebuild();
        });
    }
    rebuild();
}

QList<MessageRow*> MessageListView::rows() const {
    return m_list->findChildren<MessageRow*>(Qt::FindDirectChildrenOnly);
}

// Replaces all rows with the controller's current messages. Without a controller the old rows
// stay; before the first successful fetch the list is left empty.
void MessageListView::rebuild() {
    if (!m_controller) return;
    m_value = m_controller->getMultiIdValue(m_controller->shouldNotifyIds());
    // deleteLater() rather than delete, since a row may still be handling the event that led here.
    // Such rows remain children until the event loop runs, so the second loop still finds them;
    // detaching them takes them out of the layout and out of rows() at once.
    for (MessageRow* r : rows()) r->deleteLater();
    for (MessageRow* r : rows()) r->setParent(nullptr);
    if (!m_controller->messages()) return;
    int at = 0;
    for (const Message& m : *m_controller->messages()) {
        auto* row = new MessageRow(m, m_list);
        // Copied into the handler, because the message belongs to a vector that the next fetch
        // replaces.
        const QVariantMap args = m.detailArguments();
        connect(row, &MessageRow::activated, this, [args] { RouteUtils::push(QStringLiteral("/messageDetail"), args); });
        // With three messages the rows go to positions 0, 1 and 2 and the stretch moves to 3.
        m_listLayout->insertWidget(at++, row);
    }
}

MessageDesktopPage::MessageDesktopPage(std::optional<int> pageIndex, QWidget* parent)
    : BasePageState<MessageController>(parent), m_pageIndex(pageIndex) {
    setObjectName(QStringLiteral("messageDesktopPage"));
}

// The shell tab and the "/message" route share this view; here it is built without the back
// button.
QWidget* MessageDesktopPage::providerStateBuild(MessageController* controller) {
    return new MessageListView(controller, false);
}

// ---- detail --------------------------------------------------------------------------------

InertTextBrowser::InertTextBrowser(QWidget* parent) : QTextBrowser(parent) {
    // Stops the browser from loading a clicked link in place of the body. anchorClicked is still
    // emitted, and the handler below passes the address on; the toast appears when openUri()
    // returns false.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (!UrlUtil::openUri(url)) ToastPresenter::show(QStringLiteral("无法打开链接"));
    });
}

// Replaces the base version, which would read local files. The address is not looked at: images
// get the placeholder, and every other type gets an invalid QVariant, meaning no data.
QVariant InertTextBrowser::loadResource(int type, const QUrl&) {
    // Images, style sheets and frames of the body stay unloaded: the view fetches nothing.
    ++m_requests;
    if (type == QTextDocument::ImageResource) {
        // A thin grey strip stands in for a picture that is never loaded (wide, so a width
        // given in the body keeps it low).
        QImage strip(240, 24, QImage::Format_ARGB32);
        strip.fill(QColor(0xEE, 0xF1, 0xF5));
        return strip;
    }
    return QVariant();
}

MessageDetailView::MessageDetailView(MessageDetailController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("messageDetail"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SimpleAppBar(S::current().notificationsDetails(), this));
    auto* content = new QVBoxLayout;
    content->setContentsMargins(24, 12, 24, 12);
    content->setSpacing(8);
    // The member is a plain QLabel because OneLineLabel is local to this source file. rebuild()
    // casts it back, so it must always be created as a OneLineLabel.
    m_title = new OneLineLabel(QString(), this);
    QFont f = m_title->font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    m_title->setFont(f);
    content->addWidget(m_title);
    m_time = makeLabel(QString(), 13, QFont::Normal, kMuted, this);
    content->addWidget(m_time);
    m_body = new InertTextBrowser(this);
    m_body->setAccessibleName(S::current().notificationsDetails());
    QFont bodyFont = m_body->font();
    bodyFont.setPixelSize(14);
    m_body->document()->setDefaultFont(bodyFont);
    content->addWidget(m_body, 1);
    layout->addLayout(content, 1);
    if (m_controller) {
        m_controller->addListener(this, [this] { rebuild(); });
    }
    // Shows the blank state until the controller's first notification.
    rebuild();
}

void MessageDetailView::rebuild() {
    // Covers a message not loaded yet, a failed load and a destroyed controller alike: title and
    // body are emptied and the time is hidden.
    if (!m_controller || !m_controller->message()) {
        static_cast<OneLineLabel*>(m_title)->setFullText(QString());
        m_time->hide();
        m_body->clear();
        return;
    }
    const Message& m = *m_controller->message();
    static_cast<OneLineLabel*>(m_title)->setFullText(m.title.value_or(QString()));
    if (m.logTime) {
        m_time->setText(DateExtensions::toFormatDate(m.logTime->toInt()));
        m_time->show();
    } else {
        // A hidden label takes no space in the layout, so a message without a time leaves no gap
        // under its title.
        m_time->hide();
    }
    // Rich text only: Qt's renderer runs no script, and loadResource() refuses every fetch.
    m_body->setHtml(m.newContent.value_or(QString()));
}

// ---- registration --------------------------------------------------------------------------

void MessagePages::registerPages() {
    IndexTabs::setPage(IndexTabs::kNotifications, [](int index) { return new MessageDesktopPage(index); });
    RouteProviders::provide(std::make_shared<CommonStateRoute<MessageController>>(
        QStringLiteral("/message"), [](QWidget*, const RouterState&) { return new MessageController; },
        [](MessageController* c) { return new MessageListView(c, true); }));
    RouteProviders::provide(std::make_shared<CommonStateRoute<MessageDetailController>>(
        QStringLiteral("/messageDetail"),
        [](QWidget*, const RouterState& state) -> MessageDetailController* {
            // A message without an identifier arrives here as empty text, and an identifier passed
            // as a number is turned into empty text by messageIdFrom(). Both give a null
            // controller, so no request is made with an empty identifier; {"messageId": "7"} gives
            // a controller for "7".
            const QString id = MessageDetailController::messageIdFrom(state.extra);
            return id.isEmpty() ? nullptr : new MessageDetailController(id);
        },
        [](MessageDetailController* c) { return new MessageDetailView(c); }));
}
