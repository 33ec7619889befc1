// Node names and countries come from the backend and are shown as text: markup in them is
// neither interpreted nor able to blow up a label's size or load a file.
#include "home_fixture.h"

#include "app/pages/home/home_view.h"
#include "app/pages/home/widgets/connect_bar.h"
#include "common_utils/network/endpoint.h"

#include <QApplication>
#include <QLabel>

using namespace hometest;
using testsupport::runTask;

namespace {

class MarkupNamesTest : public HomeFixture {
protected:
    void TearDown() override {
        delete m_view;
        HomeFixture::TearDown();
        DialogUtils::setHostWindow(nullptr);
    }
    HomeView* m_view = nullptr;
};

}  // namespace

TEST_F(MarkupNamesTest, ANodeNamedWithTagsShowsTheTags) {
    HomeController* c = makeController();
    signIn(c);
    // The real node list, with one node renamed the way a hostile backend could.
    const std::string path = Endpoint::node.toStdString();
    const ResResult real = runTask(RequestManager::fetchNodeList());
    ASSERT_TRUE(real.isSuccess());
    Json body = real.data();
    Json* first = nullptr;
    std::function<void(Json&)> findNode = [&](Json& v) {
        if (first) return;
        if (v.is_object() && v.contains("name") && v.contains("country")) {
            first = &v;
            return;
        }
        if (v.is_object() || v.is_array()) {
            for (auto& item : v) findNode(item);
        }
    };
    findNode(body);
    ASSERT_NE(first, nullptr) << body.dump();
    (*first)["name"] = "<b>x</b>";
    (*first)["country"] = "<img width=20000 height=20000 src=\"/etc/hostname\">";
    s_server->setFault({{"path", path}, {"body", body.dump()}});
    runTask(c->fetchNodes());

    m_view = new HomeView(c);
    m_view->resize(440, 760);
    m_view->show();
    runTask(c->toggleConnect(nodeNamed(c, QStringLiteral("<b>x</b>"))));
    for (int i = 0; i < 3; ++i) {
        FrameScheduler::instance().flush();
        QApplication::processEvents();
    }
    ConnectBar* bar = m_view->connectBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->nameLabel()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(bar->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar->countryLabel()->textFormat(), Qt::PlainText);
    EXPECT_LT(bar->countryLabel()->sizeHint().width(), 2000);
    EXPECT_LT(bar->countryLabel()->sizeHint().height(), 200);
    // No label anywhere on the screen reads backend text as markup.
    for (QLabel* l : m_view->findChildren<QLabel*>()) {
        if (l->text().contains(QLatin1Char('<'))) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
        }
    }
}
