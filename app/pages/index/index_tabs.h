#pragma once
// The shell's six tabs: label key, icons, and the page each shows. A screen's code hands
// its page in with setPage() before the shell is built, e.g. the home screen:
//   IndexTabs::setPage(IndexTabs::kHome, [](int index) { return new HomePage(index); });
// The builder gets the tab index (the page's index in the shell's page view). Tabs
// nobody provided show a placeholder.

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

struct IndexTab {
    QString labelKey;      // localization key
    QString icon;          // asset key, normal
    QString selectedIcon;  // asset key, selected
};

class IndexTabs final {
public:
    enum : int { kHome = 0, kSubscription = 1, kRecommendations = 2, kNotifications = 3, kMyAccount = 4, kMore = 5 };
    static constexpr int kCount = 6;

    using PageBuilder = std::function<QWidget*(int index)>;

    static const std::array<IndexTab, kCount>& tabs();
    static void setPage(int index, PageBuilder builder);
    // The provided builder, else one making the placeholder.
    static PageBuilder page(int index);
    static void resetForTesting();

    IndexTabs() = delete;
};
