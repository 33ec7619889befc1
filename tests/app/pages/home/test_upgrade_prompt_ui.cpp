// The upgrade prompt as the user meets it: keyboard, screen-reader names, what closes it.
#include "app/pages/home/upgrade/upgrade_popup_view.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/dialog_utils.h"
#include "engine/services.h"
#include "app_assets/s.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Stands in for the system browser: it keeps the order of the requested addresses and starts
// nothing.
class RecordingLauncher final : public tressel::UrlLauncher {
public:
    // Reports success, so the caller takes the path of a link that opened.
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

class UpgradePromptTest : public ::testing::Test {
protected:
    // English is loaded before a view exists because the tests compare literal texts. The window
    // must be the dialog host before show() is called.
    void SetUp() override {
        S::load(LocaleId::parse(QStringLiteral("en")));
        m_window.resize(800, 600);
        m_window.show();
        DialogUtils::setHostWindow(&m_window);
        UrlUtil::setLauncher(&m_launcher);
    }
    // Overlays go first, while their host is still set. The launcher and host are then unset
    // because both are members of this fixture and would otherwise leave global pointers to
    // destroyed objects.
    void TearDown() override {
        while (DialogUtils::overlayCount() > 0) {
            DialogUtils::dismiss();
        }
        QApplication::processEvents();
        UrlUtil::setLauncher(nullptr);
        DialogUtils::setHostWindow(nullptr);
    }
    // The second argument of showDialog is the opposite of forced, so the dialog layer and the
    // view agree on whether the prompt may be closed. Events are processed before returning so
    // that the tests act on a prompt already on screen.
    UpgradePopupView* show(bool forced) {
        auto* view = new UpgradePopupView(QStringLiteral("https://velunar.test/download"), forced);
        DialogUtils::showDialog(view, !forced);
        QApplication::processEvents();
        return view;
    }

    QWidget m_window;
    RecordingLauncher m_launcher;
};

}  // namespace

TEST_F(UpgradePromptTest, ForcedPromptCannotBeDismissed) {
    UpgradePopupView* view = show(true);
    EXPECT_EQ(view->closeButton(), nullptr);
    EXPECT_EQ(view->updateButton()->text(), QStringLiteral("Update Now"));
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("upgradeText"))
                    ->text()
                    .startsWith(QStringLiteral("The version you are currently using is severely outdated")));

    QTest::keyClick(view, Qt::Key_Escape);
    // The point (5, 5) is in the corner of the 800 by 600 window, away from the prompt, so this
    // tries to dismiss it by clicking outside.
    QTest::mouseClick(&m_window, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_EQ(DialogUtils::overlayCount(), 1);

    // Update opens the link in the browser and the prompt stays, by keyboard too.
    view->updateButton()->setFocus();
    // Space presses the focused button, which covers keyboard use and the link in one step.
    QTest::keyClick(view->updateButton(), Qt::Key_Space);
    ASSERT_EQ(m_launcher.opened.size(), 1);
    EXPECT_EQ(m_launcher.opened[0], QUrl(QStringLiteral("https://velunar.test/download")));
    EXPECT_EQ(DialogUtils::overlayCount(), 1);
}

TEST_F(UpgradePromptTest, OptionalPromptClosesByItsButton) {
    UpgradePopupView* view = show(false);
    ASSERT_NE(view->closeButton(), nullptr);
    EXPECT_EQ(view->closeButton()->accessibleName(), QStringLiteral("Close"));
    // Asks the accessibility interface rather than the widget property, since a button without an
    // explicit name is still announced by its text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->updateButton())->text(QAccessible::Name),
              QStringLiteral("Update Now"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("upgradeText"))->text(),
              QStringLiteral("Your version is outdated\nUpgrade to the latest for new features"));
    // Focus policies are bit flags; masking accepts a stronger policy such as StrongFocus as long
    // as Tab is included.
    EXPECT_EQ(view->closeButton()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    view->closeButton()->setFocus();
    QTest::keyClick(view->closeButton(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
    // Closing must not count as accepting the update.
    EXPECT_TRUE(m_launcher.opened.isEmpty());
}
