#pragma once
// A tab bar over a page view that does not swipe: only the bar changes the page, and pages
// once built are kept, so what was typed on one survives a switch to another. Pages are
// built when first shown (PageView), so pages with their own controllers start and stop as
// the tabs change.

#include "tressel_utils/widgets/page_view.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;

// The row of tab titles: the selected one bold black, the others grey. Each title is a
// push button named by its text; Left and Right move between them.
class CustomTabBar final : public QWidget {
    Q_OBJECT
public:
    explicit CustomTabBar(const QStringList& titles = {}, QWidget* parent = nullptr);

    void setTitles(const QStringList& titles);
    QStringList titles() const { return m_titles; }
    int count() const { return int(m_buttons.size()); }
    int currentIndex() const { return m_current; }
    // Shows index as selected; emits nothing.
    void setCurrentIndex(int index);
    QPushButton* button(int index) const;

Q_SIGNALS:
    // A title was tapped or chosen from the keyboard.
    void tabTapped(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    QStringList m_titles;
    QList<QPushButton*> m_buttons;
    QHBoxLayout* m_row = nullptr;
    int m_current = 0;
};

class TabPages final : public QWidget {
    Q_OBJECT
public:
    // Pages made up front; the view takes them over.
    TabPages(const QStringList& titles, const QList<QWidget*>& pages, QWidget* parent = nullptr);
    // Pages built by builder when first shown.
    TabPages(const QStringList& titles, PageView::PageBuilder builder, QWidget* parent = nullptr);

    CustomTabBar* tabBar() const { return m_bar; }
    PageView* pageView() const { return m_pages; }
    int currentIndex() const { return m_bar->currentIndex(); }
    // Jumps without animation; out-of-range indexes are ignored.
    void setCurrentIndex(int index);
    void setTitles(const QStringList& titles) { m_bar->setTitles(titles); }

    // Ties the view to a controller with TabMixin: taps set its index, its "updateTabIndex"
    // notification moves the pages.
    template <class Controller>
    void bind(Controller* controller) {
        connect(this, &TabPages::tabTapped, controller,
                [controller](int index) { controller->setCurrentTabIndex(index); });
        controller->addListener(this, [this, controller] { setCurrentIndex(controller->currentTabIndex()); });
        setCurrentIndex(controller->currentTabIndex());
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tabTapped(int index);
    void currentChanged(int index);

private:
    void init(const QStringList& titles);
    void fitHeight();

    CustomTabBar* m_bar = nullptr;
    PageView* m_pages = nullptr;
    QList<QPointer<QWidget>> m_premade;
};
