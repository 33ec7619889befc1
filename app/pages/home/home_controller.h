#pragma once
// The home screen's controller: refreshes the user record, the display configuration, the
// free trial and the node list; keeps the list in the node store grouped by country; owns the
// selection and the switching flag over the app's connection; reacts to
// sign-in, sign-out and take-over; and on the desktop owns the tray and the window's close
// behaviour. Widget-free: what it needs of the screen goes through HomeUi.

#include "app/app_utils/latency/node_latency.h"
#include "app/app_utils/mixins/user_info_mixin.h"
#include "app/model/node.h"
#include "app/pages/home/connect/connect_mixin.h"
#include "app/pages/home/home_ui.h"
#include "common_widgets/refresh_controller.h"
#include "app/pages/home/tray/tray_mixin.h"
#include "app/pages/home/upgrade/upgrade_checker.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tressel {
class SystemTray;
class WindowManager;
}  // namespace tressel

class HomeController final : public BaseController,
                             public ConnectMixin,
                             public TrayMixin,
                             public UserInfoMixin<HomeController>,
                             public UpgradeMixin {
    Q_OBJECT
public:
    static inline const QString kNodeMap = QStringLiteral("nodeMap");
    static inline const QString kFavoriteList = QStringLiteral("favoriteList");
    static inline const QString kUpdateHeader = QStringLiteral("updateHeader");
    static inline const QString kUpdateAnnouncement = QStringLiteral("updateAnnouncement");
    static inline const QString kUpdateConnect = QStringLiteral("updateConnect");

    // The shop's tab in the page shell.
    static constexpr int kShopTab = 1;

    // Nodes grouped by country, groups in order of their first node. A group points into
    // allNodes(): the list is held once, and the groups see its marks change in place.
    using NodeGroup = std::pair<QString, FastestPick::Refs>;
    using NodeMap = std::vector<NodeGroup>;

    struct Options {
        // Tray and window listener (the desktop); off for tests that do not want them.
        bool desktop = true;
        // The app's connection (AppServices); the controller makes its own when null.
        ConnectionService* connection = nullptr;
        // The app's node latency (AppServices); the controller makes its own when null.
        NodeLatency* latency = nullptr;
        // Services instead of the engine's (tests).
        tressel::SystemTray* tray = nullptr;
        tressel::WindowManager* window = nullptr;
        // Screen actions; HomeUi::standard() when left empty.
        std::optional<HomeUi> ui;
    };

    explicit HomeController(QObject* parent = nullptr);
    explicit HomeController(Options options, QObject* parent = nullptr);
    ~HomeController() override;

    QStringList shouldNotifyIds() const override;

    void onPageInit() override;
    void onPagePostFrame() override;
    void onPageStart() override;
    void onAppPause() override;
    void onPageDispose() override;

    // Sign-in, sign-out and take-over: disconnect, forget recent use, restore, refresh.
    QCoro::Task<void> handleEvent();
    // Starts the four refreshes, disconnects when no membership time is left, then checks
    // for a take-over. Also the pull-to-refresh action.
    QCoro::Task<void> refreshRequest();
    QCoro::Task<void> checkKickedOut();
    QCoro::Task<void> fetchFreeTrialTime();
    QCoro::Task<void> fetchNodes();
    QCoro::Task<void> loadNodes();
    QCoro::Task<void> reloadData();
    // Replaces the stored list, keeping favorites and use dates (an empty list changes nothing).
    QCoro::Task<void> saveNode(std::vector<Node> list);
    // The last-used node becomes the selection, and the host says whether it is connected.
    QCoro::Task<void> checkCurrentNode();
    QCoro::Task<void> toggleFavorite(Node node);
    QCoro::Task<void> toggleRecent(Node node);
    // A tap on a node: selects it, or switches to it while connected. Never connects by itself.
    QCoro::Task<void> toggleConnect(Node node);
    QCoro::Task<void> _doSwitchNode(Node node, std::optional<Node> previous);
    // The connect bar's button.
    QCoro::Task<void> fastConnect(Node node);

    const std::optional<Node>& currentNode() const { return m_currentNode; }
    bool isSwitching() const { return m_isSwitching; }
    const std::vector<Node>& allNodes() const { return m_allNodes; }
    const NodeMap& nodeMap() const { return m_nodeMap; }
    const std::vector<Node>& favoriteList() const { return m_favoriteList; }
    const std::optional<QString>& freeTrialText() const { return m_freeTrialText; }
    RefreshController* refreshController() const { return m_refresh; }

    // Expansion of the country group at a list position; survives refreshes by position.
    bool isGroupExpanded(int index) const { return m_expandedGroups.value(index, false); }
    void setGroupExpanded(int index, bool expanded);
    const QHash<int, bool>& expandedGroups() const { return m_expandedGroups; }
    // The node a tap on a group's "Fastest Speed" selects: drawn among the group's fastest
    // reachable nodes, or uniformly while nothing has been measured; none for an unknown or
    // empty group.
    std::optional<Node> randomNodeOf(int groupIndex) const;

    // Connect times of the nodes. Measured after a list refresh while disconnected, and on
    // demand (testLatency, pull-to-refresh) whatever the state.
    NodeLatency* latency() const { return m_latency; }
    void testLatency();

    // The More page's auto-connect, once per run when the list is first there: signed in with
    // membership time left and not already connected, the last used node is connected (or,
    // when it was measured unreachable, the fastest of its country). A failure shows its code
    // like any connect; there is no second attempt.
    QCoro::Task<void> autoConnect();
    bool autoConnectTried() const { return m_autoConnectTried; }

    // The unread mark of the notification icon: a token is stored and the stored record
    // says there is an unread announcement.
    static bool hasUnreadAnnouncement();
    // The banner's announcement, when the stored display configuration names one
    // (a non-zero integer); its title beside it.
    static std::optional<std::pair<QString, QString>> bannerAnnouncement();

    const HomeUi& ui() const { return m_ui; }
    void setUi(HomeUi ui) { m_ui = std::move(ui); }

protected:
    // The bar follows the connection, whoever drove it (tray, another screen).
    void connectionChanged() override;

private:
    QCoro::Task<void> postFrameSteps();
    QCoro::Task<void> runPullRefresh();
    // A measurement of the current list, when one is due (see latency()).
    void measureIfDue();
    // Auto-connect, once the tunnel's state is known and the list is there.
    void autoConnectIfDue();
    // Replaces the list and regroups at once, so no group points into the list it replaced.
    void setNodes(std::vector<Node> nodes);
    void regroup();
    // Copies the marks of a stored node into the in-memory ones with the same nodeid.
    void applyMarks(const Node& node);
    // The stored row id of a node, looked up by nodeid in the current list (ids change
    // whenever the list is replaced).
    Node withCurrentId(Node node) const;

    bool m_desktop = true;
    HomeUi m_ui;
    std::optional<Node> m_currentNode;
    bool m_isSwitching = false;
    std::vector<Node> m_allNodes;
    NodeMap m_nodeMap;
    std::vector<Node> m_favoriteList;
    QHash<int, bool> m_expandedGroups;
    std::optional<QString> m_freeTrialText;
    QPointer<RefreshController> m_refresh;
    QPointer<NodeLatency> m_latency;
    // A pull asked for figures; the list fetch it started measures whatever the state.
    bool m_latencyAsked = false;
    bool m_stateRestored = false;
    bool m_autoConnectTried = false;
};
