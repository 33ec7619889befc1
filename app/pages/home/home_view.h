#pragma once
// The home screen from top to bottom: title bar with logo and notification icon, the
// announcement banner, the pull-to-refresh list (header card, favorites, "Location", country
// groups or the empty card) and the connect bar floating over the list's bottom.

#include <QPointer>
#include <QWidget>

class AnnouncementBanner;
class ConnectBar;
class FavoritesSection;
class HeaderSection;
class HomeController;
class HomeTitleBar;
class NodeListSection;
class PullToRefreshArea;

class HomeView final : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(HomeController* controller, QWidget* parent = nullptr);

    HomeController* controller() const { return m_controller; }
    HomeTitleBar* titleBar() const;
    AnnouncementBanner* banner() const;
    PullToRefreshArea* list() const { return m_list; }
    HeaderSection* header() const;
    FavoritesSection* favorites() const;
    NodeListSection* nodeList() const;
    ConnectBar* connectBar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeBar();

    QPointer<HomeController> m_controller;
    QWidget* m_titleHolder = nullptr;
    QWidget* m_bannerHolder = nullptr;
    QWidget* m_headerHolder = nullptr;
    QWidget* m_favoritesHolder = nullptr;
    QWidget* m_nodesHolder = nullptr;
    QWidget* m_listHost = nullptr;
    PullToRefreshArea* m_list = nullptr;
    ConnectBar* m_bar = nullptr;
};
