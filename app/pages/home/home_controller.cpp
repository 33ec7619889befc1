/*
 * Runs the home page: it restores the last-used node, keeps the node list with its country groups
 * and favourites, and drives connecting, switching and automatic connecting. Stored data is shown
 * first; backend answers are saved, read back and then announced through notification ids. The
 * page start and the first frame trigger independent tasks that may finish in either order, so
 * shared steps such as measuring and auto-connect check their own conditions. Every coroutine that
 * touches members after a wait tests a QPointer first. m_nodeMap holds pointers into m_allNodes,
 * so the two must change together.
 */
#include "app/pages/home/home_controller.h"

#include "app/app_utils/latency/node_latency.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "common_widgets/refresh_controller.h"
#include "tressel_utils/detach_task.h"
#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/storage_util.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <exception>

Q_LOGGING_CATEGORY(lcHome, "velunar.home")

namespace {

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// The free-trial minutes as the backend sends them: text, or a number written as text.
std::optional<QString> trialText(const Json& data) {
    // Text passes unchanged, and 60 becomes "60". Other shapes give none.
    if (data.is_string()) return QString::fromStdString(data.get<std::string>());
    // Tested before the general number case, which also accepts integers: as a double, 1234567
    // would be written "1.23457e+06".
    if (data.is_number_integer()) return QString::number(data.get<qint64>());
    if (data.is_number()) return QString::number(data.get<double>());
    return std::nullopt;
}

}  // namespace

HomeController::HomeController(QObject* parent) : HomeController(Options{}, parent) {}

// connection() reads the pointer set up by ConnectMixin, so that base has to be constructed before
// TrayMixin. A latency object passed in stays the caller's; one made here is a child of this
// controller.
HomeController::HomeController(Options options, QObject* parent)
    : BaseController(parent),
      ConnectMixin(this, options.connection),
      TrayMixin(this, connection(), options.tray, options.window),
      m_desktop(options.desktop),
      m_ui(options.ui ? std::move(*options.ui) : HomeUi::standard()),
      m_latency(options.latency ? options.latency : new NodeLatency({}, this)) {}

HomeController::~HomeController() = default;

void HomeController::connectionChanged() {
    const ConnectionService& c = connection();
    const std::optional<Node>& node = c.currentNode();
    // A connect made elsewhere moves the bar to its node; the use date it stored shows here.
    if (node && node->nodeid && c.state() == ConnectionService::State::Connected) {
        // Replaced only for a different nodeid, so the copy already shown is otherwise kept.
        if (!m_currentNode || m_currentNode->nodeid != node->nodeid) m_currentNode = *node;
        if (node->useDate) {
            // Changed in place, which keeps the pointers in m_nodeMap valid.
            for (Node& n : m_allNodes) {
                if (n.nodeid == node->nodeid) n.useDate = node->useDate;
            }
            m_currentNode->useDate = node->useDate;
        }
    }
    // Last, so that listeners of the notification already find the new node and date.
    ConnectMixin::connectionChanged();
}

QStringList HomeController::shouldNotifyIds() const {
    return {kNodeMap, kFavoriteList, kUpdateHeader, kUpdateAnnouncement, kUpdateConnect};
}

// ---- lifecycle -----------------------------------------------------------------------------

void HomeController::onPageInit() {
    m_refresh = new RefreshController(this);
    connect(m_refresh, &RefreshController::refreshRequested, this,
            [this] { detachTask(runPullRefresh(), "pull-to-refresh"); });
    observeEvent<LogoutEvent>([this](const LogoutEvent&) { detachTask(handleEvent(), "sign-out"); });
    observeEvent<LoginEvent>([this](const LoginEvent& event) {
        // Sign-in events without the flag are ignored.
        if (event.flag) detachTask(handleEvent(), "sign-in");
    });
    if (m_desktop) {
        addWindowListener();
        detachTask(initWindow(), "initWindow");
        detachTask(initSystemTray(), "initSystemTray");
    }
    BaseController::onPageInit();
}

void HomeController::onPagePostFrame() {
    detachTask(postFrameSteps(), "post-frame");
}

void HomeController::onPageStart() {
    detachTask(refreshRequest(), "refreshRequest");
}

void HomeController::onAppPause() {
    PlatformService::instance().forceGC();
}

void HomeController::onPageDispose() {
    if (m_desktop) removeWindowListener();
    // m_refresh is null if the page was never initialised.
    if (m_refresh) m_refresh->dispose();
}

QCoro::Task<void> HomeController::postFrameSteps() {
    QPointer<HomeController> self(this);
    // Comes first because it finds out whether a tunnel is already running, which auto-connect
    // must know.
    co_await checkCurrentNode();
    if (!self) co_return;
    // fetchNodes(), started by the page start, may have finished earlier. Its auto-connect attempt
    // was then turned away by this flag, and the call below makes up for it.
    m_stateRestored = true;
    co_await loadNodes();
    if (!self) co_return;
    measureIfDue();
    autoConnectIfDue();
    co_await fetchVersionUpdate();
}

QCoro::Task<void> HomeController::runPullRefresh() {
    QPointer<HomeController> self(this);
    // Set before the refresh so that the next measureIfDue() measures even while connected.
    m_latencyAsked = true;
    bool ok = true;
    try {
        co_await refreshRequest();
    } catch (const std::exception& e) {
        qCWarning(lcHome) << "refresh failed:" << e.what();
        ok = false;
    }
    if (!self) co_return;
    // Reported after a failure too, so the pull gesture is always brought to an end. The result
    // covers what refreshRequest() itself waits for, not the fetches it detaches.
    if (m_refresh) m_refresh->refreshCompleted(ok);
}

// ---- events and refresh --------------------------------------------------------------------

QCoro::Task<void> HomeController::handleEvent() {
    QPointer<HomeController> self(this);
    // The order matters: the tunnel goes down first, then the use dates are cleared, and only then
    // is the current node worked out again, so that it is not taken from the earlier session.
    co_await stopVpn();
    if (!self) co_return;
    co_await clearRecentlyUse();
    if (!self) co_return;
    co_await checkCurrentNode();
    if (!self) co_return;
    co_await refreshRequest();
}

QCoro::Task<void> HomeController::refreshRequest() {
    QPointer<HomeController> self(this);
    // The four fetches run side by side and none is waited for; each announces its own result.
    detachTask(fetchUserInfo(true), "fetchUserInfo");
    detachTask(fetchNodes(), "fetchNodes");
    detachTask(fetchDisplayConfig(), "fetchDisplayConfig");
    detachTask(fetchFreeTrialTime(), "fetchFreeTrialTime");
    // From the stored record, before the fetch above has answered; also when signed out.
    if (UserInfoStorage::getTimeOutSeconds() < 1) {
        // Reached with 0 seconds left or fewer; 1 second still leaves the tunnel alone.
        co_await stopVpn();
        if (!self) co_return;
    }
    co_await checkKickedOut();
}

QCoro::Task<void> HomeController::checkKickedOut() {
    QPointer<HomeController> self(this);
    const auto info = UserInfoStorage::loadUserInfo();
    // No record, or a record without the flag, counts as not kicked out.
    if (!info || !info->isKickedOut.value_or(false)) co_return;
    co_await StorageUtil::logout();
    if (!self) co_return;
    // handleEvent() ends in refreshRequest(), which comes back to this check. The circle closes
    // only when the stored record is gone or no longer flagged, so the logout has to come before
    // it.
    co_await handleEvent();
}

QCoro::Task<void> HomeController::fetchFreeTrialTime() {
    QPointer<HomeController> self(this);
    if (StorageUtil::isLogin()) {
        // A signed-in user has no free trial, so no request is made.
        StorageUtil::setFreeTrial(false);
    } else {
        const ResResult result = co_await RequestManager::getFreeTrialTime();
        if (!self) co_return;
        if (result.isSuccess()) {
            StorageUtil::setFreeTrial(true);
            // An answer of an unexpected shape still turns the trial on, but leaves no text to
            // show.
            m_freeTrialText = trialText(result.payload());
        } else {
            StorageUtil::setFreeTrial(false);
        }
    }
    notifySingleListener(kUpdateHeader);
}

// ---- nodes ---------------------------------------------------------------------------------

QCoro::Task<void> HomeController::fetchNodes() {
    QPointer<HomeController> self(this);
    const ResResult result = co_await RequestManager::fetchNodeList();
    if (!self) co_return;
    if (result.isSuccess()) {
        // One entry of the wrong shape drops the whole answer before anything is written.
        if (auto list = Node::listFromJson(result.payload()); list && result.payload().is_array()) {
            // Saved before being shown: the list displayed is the one read back from storage, not
            // the raw answer.
            co_await saveNode(std::move(*list));
            if (!self) co_return;
            co_await loadNodes();  // reads the merged list back, regroups and notifies
            if (!self) co_return;
            measureIfDue();
            autoConnectIfDue();
            // loadNodes() has already notified, so the fallback below is skipped.
            co_return;
        }
    }
    // A failed or malformed answer keeps the nodes already loaded; listeners are still told that
    // the attempt is over.
    notifyMultiListeners({kNodeMap, kFavoriteList, kUpdateHeader, kUpdateAnnouncement});
    measureIfDue();
}

void HomeController::measureIfDue() {
    // Probes while the tunnel runs would measure the way through it, not the user's own.
    const bool asked = std::exchange(m_latencyAsked, false);
    // The request flag has been taken by now, so a pull made while the list is empty is not
    // carried over to a later call.
    if (!m_latency || m_allNodes.empty()) return;
    if (asked || !isConnected()) m_latency->measure(m_allNodes);
}

void HomeController::autoConnectIfDue() {
    // Called after both the stored and the fetched list. Whichever call first finds nodes and a
    // restored state starts the attempt.
    if (m_autoConnectTried || !m_stateRestored || m_allNodes.empty()) return;
    detachTask(autoConnect(), "auto-connect");
}

QCoro::Task<void> HomeController::autoConnect() {
    QPointer<HomeController> self(this);
    // One attempt per controller. It is used up even if the next checks fail, so signing in later
    // does not start a connection by itself.
    if (std::exchange(m_autoConnectTried, true)) co_return;
    if (!StorageUtil::autoConnect() || !StorageUtil::isLogin() || !vipAvailable()) co_return;
    // The state check also rules out a connection attempt that is still under way.
    if (isConnected() || connection().state() != ConnectionService::State::Disconnected) co_return;
    std::optional<Node> latest = co_await AppStorage::instance().getLatestUsedNode();
    if (!self || !latest) co_return;
    Node target = withCurrentId(*latest);
    // Another node is considered only when this one was measured and found unreachable; without a
    // measurement the last-used node stays.
    if (const auto measured = m_latency ? m_latency->result(target) : std::nullopt; measured && !measured->reachable()) {
        // These are pointers into m_allNodes. They stay valid because nothing is awaited before
        // the choice is copied into target.
        FastestPick::Refs country;
        for (const Node& n : m_allNodes) {
            if (n.country == target.country) country.push_back(&n);
        }
        const FastestPick::Lookup lookup = m_latency->lookup();
        if (auto pick = FastestPick::chooseAmong(country, lookup, QRandomGenerator::global()->generate())) {
            const auto r = lookup(*pick);
            // If no node of the country is known to be reachable, the last-used one is tried after
            // all.
            if (r && r->reachable()) target = *pick;
        }
    }
    // A user who connected or switched meanwhile has decided already.
    if (isConnected() || connection().state() != ConnectionService::State::Disconnected) co_return;
    // The bar shows the node before the connection is up, so the user sees what is being tried.
    m_currentNode = target;
    notifySingleListener(kUpdateConnect);
    const ConnectionService::Outcome outcome = co_await connection().connect(target);
    if (!self || outcome != ConnectionService::Outcome::Connected) co_return;
    notifySingleListener(kUpdateConnect);
    m_ui.showToast(S::current().connection_success(), {});
}

void HomeController::testLatency() {
    // Measures regardless of the tunnel's state, unlike measureIfDue().
    if (m_latency && !m_allNodes.empty()) m_latency->measure(m_allNodes);
}

QCoro::Task<void> HomeController::loadNodes() {
    QPointer<HomeController> self(this);
    auto nodes = co_await AppStorage::instance().getAllNodes();
    if (!self) co_return;
    setNodes(std::move(nodes));
    co_await reloadData();
    if (!self) co_return;
    // One notification after both reads, so views draw nodes and favourites from the same load.
    notifyMultiListeners({kNodeMap, kFavoriteList, kUpdateHeader, kUpdateAnnouncement});
}

QCoro::Task<void> HomeController::reloadData() {
    QPointer<HomeController> self(this);
    auto favorites = co_await AppStorage::instance().getFavorites();
    if (!self) co_return;
    // The groups point into the list, so marks changed in place need no regrouping.
    m_favoriteList = std::move(favorites);
}

void HomeController::setNodes(std::vector<Node> nodes) {
    m_allNodes = std::move(nodes);
    // Replacing the vector leaves the old groups pointing at freed nodes. The regrouping must
    // follow at once, with no wait in between.
    regroup();
}

void HomeController::regroup() {
    // Groups appear in the order in which their country is first met: nodes from A, B, A give A
    // with the first and third node, then B with the second. The order inside a group is that of
    // the list.
    m_nodeMap.clear();
    QHash<QString, size_t> position;
    for (const Node& node : m_allNodes) {
        // Nodes without a country share one group under an empty name.
        const QString country = node.country.value_or(QString());
        auto it = position.find(country);
        if (it == position.end()) {
            // The size before the push is the index of the new group. Indexes are kept because
            // growing m_nodeMap would invalidate references to its elements.
            position.insert(country, m_nodeMap.size());
            m_nodeMap.push_back({country, {&node}});
        } else {
            m_nodeMap[*it].second.push_back(&node);
        }
    }
}

QCoro::Task<void> HomeController::saveNode(std::vector<Node> list) {
    co_await AppStorage::instance().saveNodes(std::move(list));
}

QCoro::Task<void> HomeController::checkCurrentNode() {
    QPointer<HomeController> self(this);
    auto latest = co_await AppStorage::instance().getLatestUsedNode();
    if (!self) co_return;
    if (!latest) {
        // With no last-used node there is nothing to attribute a tunnel to, so the host is not
        // asked and the state becomes disconnected.
        m_currentNode.reset();
        updateConnectStatus(false);
        co_return;
    }
    m_currentNode = std::move(latest);
    const std::optional<bool> running = co_await checkVpn();
    if (!self) co_return;
    // A tunnel found running is the last-used node's.
    if (running.value_or(false)) connection().setCurrentNode(m_currentNode);
    // Comes after the node is handed over, since this call notifies. A missing answer from the
    // host counts as not running.
    updateConnectStatus(running.value_or(false));
}

// Takes the id from the listed node with the same nodeid, so that a copy made earlier refers to
// the current entry. A node not in the list keeps its own id.
Node HomeController::withCurrentId(Node node) const {
    if (!node.nodeid) return node;
    for (const Node& n : m_allNodes) {
        if (n.nodeid == node.nodeid) {
            node.id = n.id;
            break;
        }
    }
    return node;
}

// Copies both dates, including empty ones, so the given node must carry its complete marks. The
// list is changed in place and its groups stay valid.
void HomeController::applyMarks(const Node& node) {
    if (!node.nodeid) return;
    for (Node& n : m_allNodes) {
        if (n.nodeid == node.nodeid) {
            n.favoriteDate = node.favoriteDate;
            n.useDate = node.useDate;
        }
    }
    if (m_currentNode && m_currentNode->nodeid == node.nodeid) {
        m_currentNode->favoriteDate = node.favoriteDate;
        m_currentNode->useDate = node.useDate;
    }
}

QCoro::Task<void> HomeController::toggleFavorite(Node node) {
    QPointer<HomeController> self(this);
    node = withCurrentId(std::move(node));
    // A node with a date loses it; one without gets the current time in seconds. The caller's copy
    // decides, so it must be up to date.
    node.favoriteDate = node.favoriteDate ? std::nullopt : std::optional<qint64>(nowSeconds());
    applyMarks(node);
    co_await AppStorage::instance().updateNode(node);
    if (!self) co_return;
    co_await reloadData();
    if (!self) co_return;
    // Sent only after the favourites are read back, as they are a separate list from storage.
    notifyMultiListeners({kNodeMap, kFavoriteList});
}

QCoro::Task<void> HomeController::toggleRecent(Node node) {
    QPointer<HomeController> self(this);
    std::optional<Node> stored = co_await connection().recordUse(std::move(node));
    if (!self || !stored) co_return;
    applyMarks(*stored);
}

// ---- connection ----------------------------------------------------------------------------

QCoro::Task<void> HomeController::toggleConnect(Node node) {
    QPointer<HomeController> self(this);
    // Taps during a switch are ignored, so two switches never overlap.
    if (m_isSwitching) co_return;
    // Only a different node while connected starts a switch. Otherwise the node is just selected,
    // without connecting.
    if (isConnected() && (!m_currentNode || node.nodeid != m_currentNode->nodeid)) {
        std::optional<Node> previous = m_currentNode;
        m_currentNode = node;
        notifySingleListener(kUpdateConnect);
        m_isSwitching = true;
        notifySingleListener(kUpdateConnect);
        // The exception is held back so that the switching flag is cleared first; otherwise one
        // failure would block every later tap.
        std::exception_ptr failure;
        try {
            co_await _doSwitchNode(node, std::move(previous));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        m_isSwitching = false;
        notifySingleListener(kUpdateConnect);
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    m_currentNode = std::move(node);
    // Sets the flag to the value it already has, for the sake of the notification that comes with
    // it.
    updateConnectStatus(isConnected());
}

QCoro::Task<void> HomeController::_doSwitchNode(Node node, std::optional<Node> previous) {
    QPointer<HomeController> self(this);
    // Hot switch, else stop and a full start; the service stores the use date.
    const ConnectionService::Outcome outcome = co_await connection().switchTo(node);
    if (!self) co_return;
    if (outcome == ConnectionService::Outcome::Unresolved) {
        // The tunnel still runs on the previous node; nothing to tell the user.
        if (previous) m_currentNode = std::move(previous);
        // The bar goes back to the previous node and the state stays connected.
        updateConnectStatus(true);
        co_return;
    }
    if (outcome != ConnectionService::Outcome::Connected) {
        updateConnectStatus(false);
        co_return;
    }
    // toggleConnect() clears its switching flag only after this wait, so node taps stay ignored
    // until the toast call returns.
    co_await m_ui.showToastAndWait(S::current().connection_success());
}

QCoro::Task<void> HomeController::fastConnect(Node node) {
    QPointer<HomeController> self(this);
    const S s = S::current();
    // The first press after installation only shows the notice and connects nothing; the flag is
    // cleared so the next press goes on.
    if (StorageUtil::firstInstall()) {
        m_ui.showNewUserNotice();
        StorageUtil::setFirstInstall(false);
        co_return;
    }
    if (!StorageUtil::isLogin()) {
        // The toast may call back after this controller is gone, so the callback owns a copy of
        // the screen actions.
        HomeUi ui = m_ui;
        m_ui.showToast(s.not_logged_in(), [ui] { ui.push(QStringLiteral("/login"), {}); });
        co_return;
    }
    // Checked only while disconnected: a user whose service has run out must still be able to
    // disconnect.
    if (!vipAvailable() && !isConnected()) {
        HomeUi ui = m_ui;
        m_ui.showToast(s.service_unavailable(), [ui] { ui.jumpTo(kShopTab); });
        co_return;
    }
    if (isConnected()) {
        co_await stopVpn();
        if (!self) co_return;
        m_ui.showToast(s.connection_disconnected(), {});
        co_return;
    }
    // Resolve, fill the template, start; the service stores the use date. A name that does
    // not resolve ends here without a message.
    const ConnectionService::Outcome outcome = co_await connection().connect(node);
    if (!self || outcome != ConnectionService::Outcome::Connected) co_return;
    // The service's change notification may have moved the bar already; the node is set here only
    // if it has not.
    if (!m_currentNode || m_currentNode->nodeid != node.nodeid) m_currentNode = node;
    notifySingleListener(kUpdateConnect);
    co_await m_ui.showToastAndWait(s.connection_success());
}

// ---- view helpers --------------------------------------------------------------------------

void HomeController::setGroupExpanded(int index, bool expanded) {
    // Only open groups are stored; an index that is absent means closed.
    if (expanded) {
        m_expandedGroups.insert(index, true);
    } else {
        m_expandedGroups.remove(index);
    }
}

std::optional<Node> HomeController::randomNodeOf(int groupIndex) const {
    // The index follows the present order of m_nodeMap, and one kept from before a reload may be
    // out of range, which gives none.
    if (groupIndex < 0 || size_t(groupIndex) >= m_nodeMap.size()) return std::nullopt;
    const auto& nodes = m_nodeMap[size_t(groupIndex)].second;
    // Without a latency object the choice is made with an empty lookup.
    const FastestPick::Lookup lookup = m_latency ? m_latency->lookup() : FastestPick::Lookup{};
    return FastestPick::chooseAmong(nodes, lookup, QRandomGenerator::global()->generate());
}

bool HomeController::hasUnreadAnnouncement() {
    if (!StorageUtil::isLogin()) return false;
    const auto info = UserInfoStorage::loadUserInfo();
    // A count sent as "3" means unread; "0" or a value that does not convert gives 0.0 and means
    // none.
    return info && info->hasUnreadAnnouncement && info->hasUnreadAnnouncement->toDouble() != 0.0;
}

std::optional<std::pair<QString, QString>> HomeController::bannerAnnouncement() {
    const auto config = DisplayStorage::loadDisplayConfig();
    if (!config) return std::nullopt;
    // " 12 " is trimmed and returned as "12" with its title. "0", an empty id and "abc" give no
    // banner.
    const QString id = config->announcementId.trimmed();
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (!ok || value == 0) return std::nullopt;
    return std::make_pair(id, config->announcementTitle);
}
