/*
 * Puts a row of checkable title buttons above a page view and keeps the two in step. A click or an
 * arrow key only emits tabTapped; the marked title and the page change when the owner answers
 * through TabPages::setCurrentIndex, which marks the title, jumps the page view and then emits
 * currentChanged. Both constructors create the page view first and finish in init(), which lays it
 * out under the bar. The view's minimum height follows the pages built so far.
 */
#include "app/widgets/tab_pages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

CustomTabBar::CustomTabBar(const QStringList& titles, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("customTabBar"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(28);
    m_row->addStretch(1);
    setTitles(titles);
}

void CustomTabBar::setTitles(const QStringList& titles) {
    // With an equal count only the texts change, so the buttons keep their focus and pointers
    // taken from button() stay valid. A different count deletes every button and builds new ones.
    if (titles.size() != m_buttons.size()) {
        qDeleteAll(m_buttons);
        m_buttons.clear();
        for (int i = 0; i < titles.size(); ++i) {
            auto* b = new QPushButton(this);
            b->setObjectName(QStringLiteral("tab%1").arg(i));
            b->setFlat(true);
            b->setCheckable(true);
            b->setAutoDefault(false);
            b->setCursor(Qt::PointingHandCursor);
            b->setFocusPolicy(Qt::StrongFocus);
            b->installEventFilter(this);
            connect(b, &QPushButton::clicked, this, [this, i] {
                // A checkable button unchecks itself on a tap; the selection decides.
                restyle();
                Q_EMIT tabTapped(i);
            });
            // Inserting at i keeps the titles in order and ahead of the stretch added in the
            // constructor, which holds them to the left.
            m_row->insertWidget(i, b);
            m_buttons.append(b);
        }
        // A selection past the new end falls back to the last title: index 3 with two titles left
        // becomes 1. With no titles the upper bound is held at 0 rather than -1. The change is
        // silent.
        m_current = std::clamp(m_current, 0, std::max(0, int(titles.size()) - 1));
    }
    m_titles = titles;
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setText(titles[i]);
        m_buttons[i]->setAccessibleName(titles[i]);
    }
    restyle();
}

QPushButton* CustomTabBar::button(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void CustomTabBar::setCurrentIndex(int index) {
    if (index < 0 || index >= m_buttons.size()) return;
    m_current = index;
    restyle();
}

void CustomTabBar::restyle() {
    for (int i = 0; i < m_buttons.size(); ++i) {
        const bool on = i == m_current;
        QPushButton* b = m_buttons[i];
        b->setChecked(on);
        b->setStyleSheet(
            on ? QStringLiteral("QPushButton{color:#111111;font-size:18px;font-weight:700;border:none;"
                                "border-bottom:3px solid #1c3957;padding:4px 2px;background:transparent;}"
                                "QPushButton:focus{color:#2f6bff;}")
               : QStringLiteral("QPushButton{color:#8a8f99;font-size:18px;font-weight:400;border:none;"
                                "border-bottom:3px solid transparent;padding:4px 2px;background:transparent;}"
                                "QPushButton:focus{color:#2f6bff;}"));
    }
}

bool CustomTabBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int i = m_buttons.indexOf(qobject_cast<QPushButton*>(watched));
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (i >= 0 && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            // The step starts from the button that has the focus, not from m_current. With three
            // titles, Right on 1 goes to 2, while Right on 2 gives 3, which is out of range, so
            // there is no wrapping.
            const int next = i + (key == Qt::Key_Right ? 1 : -1);
            if (next >= 0 && next < m_buttons.size()) {
                m_buttons[next]->setFocus(Qt::TabFocusReason);
                Q_EMIT tabTapped(next);
            }
            // The key is consumed even at either end; passed on, QPushButton would move the focus
            // by its own arrow key handling.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TabPages::TabPages(const QStringList& titles, const QList<QWidget*>& pages, QWidget* parent) : QWidget(parent) {
    for (QWidget* p : pages) {
        p->setParent(this);
        p->hide();
        // Held as QPointer, so a page destroyed elsewhere reads as null in the builder below
        // instead of dangling.
        m_premade.append(p);
    }
    m_pages = new PageView(
        int(pages.size()),
        [this](int index) -> QWidget* { return index < m_premade.size() ? m_premade[index].data() : nullptr; }, this);
    init(titles);
}

TabPages::TabPages(const QStringList& titles, PageView::PageBuilder builder, QWidget* parent) : QWidget(parent) {
    m_pages = new PageView(int(titles.size()), std::move(builder), this);
    init(titles);
}

// Needs m_pages to exist already, since it is added to the layout and connected here.
void TabPages::init(const QStringList& titles) {
    setObjectName(QStringLiteral("tabPages"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    m_bar = new CustomTabBar(titles, this);
    col->addWidget(m_bar);
    col->addWidget(m_pages, 1);
    connect(m_bar, &CustomTabBar::tabTapped, this, &TabPages::tabTapped);
    // Showing a page can build it, and it may be taller than the ones before.
    connect(m_pages, &PageView::currentPageChanged, this, [this](int) { fitHeight(); });
    setTabOrder(m_bar, m_pages);
    fitHeight();
}

void TabPages::setCurrentIndex(int index) {
    if (index < 0 || index >= m_pages->count()) return;
    m_bar->setCurrentIndex(index);
    // A page that is current and built needs no jump, so a repeated index emits no currentChanged.
    // A current page that is not built yet still goes on to the jump.
    if (index == m_pages->currentPage() && m_pages->pageWidget(index)) return;
    m_pages->jumpToPage(index);
    fitHeight();
    Q_EMIT currentChanged(index);
}

// The page view has no layout of its own: it is as tall as the tallest page built so far,
// so the screen does not jump when a shorter page comes into view.
void TabPages::fitHeight() {
    int h = 0;
    for (int i = 0; i < m_pages->count(); ++i) {
        if (QWidget* p = m_pages->pageWidget(i)) h = std::max(h, p->sizeHint().height());
    }
    // Built pages of 300 and 420 give a minimum of 420. While no page is built h stays 0 and the
    // old minimum is kept.
    if (h > 0 && h != m_pages->minimumHeight()) {
        m_pages->setMinimumHeight(h);
        updateGeometry();
    }
}

QSize TabPages::sizeHint() const {
    const QSize bar = m_bar->sizeHint();
    // The 16 repeats the column spacing set in init(), so the two must change together: a bar of
    // 36 over pages of 420 asks for 472.
    return {bar.width(), bar.height() + 16 + m_pages->minimumHeight()};
}

QSize TabPages::minimumSizeHint() const {
    return sizeHint();
}
