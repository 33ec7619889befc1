// Rebuilding the home list when the controller's node lists change, with 1,000 and 5,000
// nodes over 60 countries: the first build of the screen, a rebuild after a refresh with
// every group closed (the usual case), opening every group at once, and a rebuild with every
// group open. Each figure includes the layout of the list; painting is measured apart.
#include "app/app_utils/storage/app_storage.h"
#include "app/pages/home/home_controller.h"
#include "app/pages/home/home_view.h"
#include "app/pages/home/widgets/node_list.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "bench_home_controller.h"
#include "bench_home_support.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/frame_scheduler.h"

#include <QApplication>
#include <QLayout>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace benchhome;

namespace {

// Rebuilds what changed and lays the screen out, as the next frame would.
void frame(QWidget* view) {
    FrameScheduler::instance().flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void measure(int count, int rounds) {
    run(AppStorage::instance().clearAndInsertNodes({}));
    run(AppStorage::instance().saveNodes(makeNodes(count, 60)));
    HomeController* c = makeQuietController();
    run(c->loadNodes());

    std::vector<double> firstBuild, refresh, closedRebuild, openAll, openRebuild, paint;
    for (int r = 0; r < rounds; ++r) {
        for (int g = 0; g < int(c->nodeMap().size()); ++g) c->setGroupExpanded(g, false);
        auto t = Clock::now();
        auto* view = new HomeView(c);
        view->resize(440, 800);
        view->show();
        frame(view);
        firstBuild.push_back(msSince(t));

        // A refresh as the user sees it: the lists are read again from the store and the
        // next frame rebuilds what shows them.
        t = Clock::now();
        run(c->loadNodes());
        frame(view);
        refresh.push_back(msSince(t));

        // The rebuild alone: the parts that show the lists are told and the frame runs.
        c->notifyMultiListeners({HomeController::kNodeMap, HomeController::kFavoriteList});
        t = Clock::now();
        frame(view);
        closedRebuild.push_back(msSince(t));

        t = Clock::now();
        view->grab();
        paint.push_back(msSince(t));

        t = Clock::now();
        NodeListSection* list = view->nodeList();
        for (int g = 0; g < list->groupCount(); ++g) list->group(g)->setExpanded(true);
        frame(view);
        openAll.push_back(msSince(t));

        c->notifyMultiListeners({HomeController::kNodeMap, HomeController::kFavoriteList});
        t = Clock::now();
        frame(view);
        openRebuild.push_back(msSince(t));

        delete view;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf(
        "%5d nodes: first build %7.2f ms | refresh (store + rebuild) %7.2f ms | rebuild, groups closed %7.2f ms"
        " | open all groups %8.2f ms | rebuild, all open %8.2f ms | paint %6.2f ms\n",
        count, median(firstBuild), median(refresh), median(closedRebuild), median(openAll), median(openRebuild),
        median(paint));
    c->dispose();
    delete c;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    SPUtils::instance().setFilePath(dir.filePath(QStringLiteral("prefs.json")));
    run(SPUtils::instance().initSP());
    StorageUtil::setSimplifiedChineseHook([] { return false; });
    AppLocale::setupLocale(LangTypes::locale(LangType::en));
    AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
    run(AppStorage::instance().open(dir.filePath(QStringLiteral("velunar.db"))));
    std::printf("home list, median of %d rounds (60 countries)\n", rounds);
    for (int count : {1000, 5000}) measure(count, rounds);
    return 0;
}
