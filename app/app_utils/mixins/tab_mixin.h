#pragma once
// The selected tab of a screen with a tab bar over a page view. Controller is the
// BaseController that mixes this in; its views select "updateTabIndex" and jump the page
// view (without animation) to currentTabIndex().

#include <QString>

template <class Controller>
class TabMixin {
public:
    static inline const QString kUpdateTabIndex = QStringLiteral("updateTabIndex");

    int currentTabIndex() const { return m_currentTabIndex; }

    // The same index again does nothing.
    void setCurrentTabIndex(int index) {
        if (index == m_currentTabIndex) return;
        m_currentTabIndex = index;
        static_cast<Controller*>(this)->notifySingleListener(kUpdateTabIndex);
    }

protected:
    ~TabMixin() = default;

private:
    int m_currentTabIndex = 0;
};
