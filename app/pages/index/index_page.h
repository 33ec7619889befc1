#pragma once
// The page shell at "/": the navigation rail on the left and the tab pages to its right,
// one at a time. Pages are built the first time their tab is shown and kept alive.

#include <QWidget>

class IndexController;
class NavigationRail;
class PageView;

class IndexPage final : public QWidget {
    Q_OBJECT
public:
    explicit IndexPage(IndexController* controller, QWidget* parent = nullptr);
    ~IndexPage() override;

    int currentIndex() const;
    // Ignored when out of range or already selected; otherwise the rail follows and the
    // pages jump without animation.
    void selectTab(int index);

    NavigationRail* rail() const { return m_rail; }
    PageView* pages() const { return m_pages; }

    // Hands the "/" route to the route table.
    static void provideRoute();

private:
    IndexController* m_controller;
    NavigationRail* m_rail = nullptr;
    PageView* m_pages = nullptr;
};
