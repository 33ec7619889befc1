#pragma once
// The More tab of the page shell (kept for the whole run), and the pages that only have
// routes: "/preventLoss", "/webView" and "/zjAd".

#include "app/pages/more/more_controller.h"
#include "app/root/app_services.h"
#include "tressel_utils/widgets/base_page_state.h"

#include <functional>
#include <optional>

class MoreView;
namespace tressel {
class BinaryMessenger;
}

class MorePage final : public BasePageState<MoreController> {
    Q_OBJECT
public:
    explicit MorePage(std::optional<int> pageIndex = std::nullopt, QWidget* parent = nullptr);

    std::optional<int> pageIndex() const override { return m_pageIndex; }
    MoreView* view() const { return m_view; }

    // Hands the tab and the three routes in. The chat website identifier comes from the
    // installation settings; galleryFolder is where "/preventLoss" saves its picture (the
    // user's pictures folder when empty); autostartFolder is where the start-at-sign-in entry
    // goes (the user's autostart folder when empty).
    static void registerTab(AppServices services, QString chatWebsiteId, QString galleryFolder = {},
                            QString autostartFolder = {});
    // The actions the app runs with: the sheets, the host's status query, the browser.
    static MoreActions productionActions(QString chatWebsiteId, ConnectionService* connection,
                                         QString autostartFolder = {});
    // The start-at-sign-in switch's two actions on the entry in autostartFolder (nothing where
    // the platform's entry is not made by the app).
    static void bindStartAtLogin(MoreActions& actions, QString autostartFolder);
    // The same two actions asked of the host over the desktop channel (where the program
    // must start elevated, the host's logon task); nothing without a messenger.
    static void bindStartAtLoginToHost(MoreActions& actions, tressel::BinaryMessenger* messenger);

protected:
    MoreController* createController() override;
    QWidget* providerStateBuild(MoreController* controller) override;

private:
    std::optional<int> m_pageIndex;
    MoreView* m_view = nullptr;
};
