// One latency pass over 5,000 nodes while the home screen shows them: half the nodes point at
// loopback listeners (accepted and closed on threads of their own, as a remote server would),
// half at ports nobody listens on. Prints the wall time of the pass and the worst gap between
// two runs of a 1 ms timer on the UI thread (the goal: none over one 16 ms frame), for a few
// concurrency limits.
#include "app/app_utils/latency/node_latency.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/pages/home/home_controller.h"
#include "app/pages/home/home_view.h"
#include "app/pages/home/widgets/node_list.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "bench_home_support.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/frame_scheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace benchhome;

namespace {

// A loopback port that accepts every connection and closes it at once, on its own thread.
class Listener {
public:
    // Port 0 in the bind lets the system pick a free port, which getsockname then reads back. The
    // thread starts last, once the socket is listening and m_port is set.
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 1024);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0) return;  // closed
                ::close(c);
            }
        });
    }
    ~Listener() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // The shutdown above makes a blocked accept fail, which ends the loop; without it this
        // join could wait forever.
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Listening without naming a port gets a free one from the system. Once the socket is closed,
// connections there are refused for as long as no other program takes the port.
int refusingPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();  // closed again when s goes
}

// The UI callbacks are stubs that finish at once, so no step of the controller waits for a person.
// The caller owns the result and must keep latency alive longer than it.
HomeController* makeController(NodeLatency* latency) {
    HomeController::Options o;
    o.desktop = false;
    o.latency = latency;
    HomeUi ui;
    ui.showToast = [](const QString&, std::function<void()> done) {
        if (done) done();
    };
    ui.showToastAndWait = [](QString) -> QCoro::Task<void> { co_return; };
    ui.showNewUserNotice = [] {};
    ui.push = [](const QString&, const QVariant&) {};
    ui.jumpTo = [](int) {};
    o.ui = ui;
    auto* c = new HomeController(std::move(o));
    c->onLifecycleChanged(LifecycleState::onPageInit);
    return c;
}

void pass(const std::vector<Node>& nodes, int concurrency) {
    NodeLatencyOptions options;
    options.concurrency = concurrency;
    options.timeout = std::chrono::milliseconds(2500);
    NodeLatency latency(options);
    HomeController* c = makeController(&latency);
    // Emptying the store first gives each pass the same nodes to load, whatever the pass before it
    // left there.
    run(AppStorage::instance().clearAndInsertNodes({}));
    run(AppStorage::instance().saveNodes(nodes));
    run(c->loadNodes());
    // A few groups open, so rows repaint too.
    for (int g = 0; g < 3; ++g) c->setGroupExpanded(g, true);
    auto* view = new HomeView(c);
    view->resize(440, 800);
    view->show();
    // Gets the pending first layout and paint work done before the clocks start, so it does not
    // count as a stall of the pass.
    for (int i = 0; i < 3; ++i) {
        FrameScheduler::instance().flush();
        QApplication::processEvents();
    }

    qint64 worst = 0;
    QElapsedTimer since;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // restart() returns the time since the last tick and begins the next gap. Ticks at 1, 2 and 19
    // ms give gaps of 1, 1 and 17, so worst becomes 17, over one frame.
    QObject::connect(&tick, &QTimer::timeout, [&] { worst = std::max(worst, since.restart()); });
    int updates = 0;
    QObject::connect(&latency, &NodeLatency::resultsChanged, [&] { ++updates; });

    QElapsedTimer wall;
    wall.start();
    since.start();
    tick.start(1);
    // The loop below ends as soon as isRunning() is false, so the pass has to count as running by
    // the time this call returns.
    c->testLatency();
    while (latency.isRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 elapsed = wall.elapsed();
    tick.stop();
    // Counts the gap still open at the end: a stall after the last tick would otherwise go unseen.
    worst = std::max(worst, since.elapsed());

    int reachable = 0, measured = 0;
    for (const Node& n : nodes) {
        if (const auto r = latency.result(n)) {
            ++measured;
            reachable += r->reachable();
        }
    }
    std::printf("  concurrency %4d: %5lld ms for %zu nodes (%d measured, %d reachable), worst UI stall %lld ms, %d view updates\n",
                concurrency, static_cast<long long>(elapsed), nodes.size(), measured, reachable,
                static_cast<long long>(worst), updates);
    // The view uses the controller and the controller points to the local latency, so they go in
    // that order, before latency leaves scope.
    delete view;
    c->dispose();
    delete c;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication is built, since that is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SPUtils::instance().setFilePath(dir.filePath(QStringLiteral("prefs.json")));
    run(SPUtils::instance().initSP());
    StorageUtil::setSimplifiedChineseHook([] { return false; });
    AppLocale::setupLocale(LangTypes::locale(LangType::en));
    AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
    run(AppStorage::instance().open(dir.filePath(QStringLiteral("velunar.db"))));

    // Text that is not a number reads as 0 and is raised to 1, so there is always a node to test.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < 8; ++i) listeners.push_back(std::make_unique<Listener>());
    std::vector<int> refusing;
    // The listeners are already bound here, so none of them can be given a port that refusingPort
    // has just let go.
    for (int i = 0; i < 8; ++i) refusing.push_back(refusingPort());
    std::vector<Node> nodes = makeNodes(count, 60);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].nodeIp = QStringLiteral("127.0.0.1");
        // Even nodes get a listener and odd ones a refusing port, each list used in turn: nodes 0
        // and 1 take entry 0 of their lists, 2 and 3 entry 1, and node 16 is back at listener 0.
        const int port = i % 2 == 0 ? listeners[i / 2 % listeners.size()]->port() : refusing[i / 2 % refusing.size()];
        nodes[i].nodePort = QString::number(port);
    }
    std::printf("node latency, one pass over %d nodes (half answering, half refusing), home screen shown\n", count);
    for (int concurrency : {16, 48, 128}) pass(nodes, concurrency);
    return 0;
}
