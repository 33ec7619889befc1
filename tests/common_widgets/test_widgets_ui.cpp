/*
 * Checks that the button, text field and card can be used by keyboard and screen reader, and that
 * their state shows in name, role and text. Each test puts its widgets into the window's layout,
 * shows the window and then sends real key, mouse or accessibility actions. Showing comes last
 * because focus and Tab order need a visible, active window. The password test also changes the
 * process-wide locale and puts English back.
 */
#include "app_assets/app_locale.h"
#include "app_assets/lang_type.h"
#include "common_widgets/card_container.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/text_field.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class Widgets : public ::testing::Test {
protected:
    QWidget window;
    void SetUp() override {
        new QVBoxLayout(&window);
        window.resize(360, 400);
    }
    // Kept apart from SetUp so that a test can add its widgets first. The window is activated
    // because the focus checks fail in an inactive one.
    void showWindow() {
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }
};

TEST_F(Widgets, EveryControlIsNamedForScreenReaders) {
    auto* button = new PrimaryButton("Connect");
    auto* field = new TextField("Email");
    auto* card = new CardContainer;
    card->layout()->addWidget(new QLabel("Japan 01"));
    card->setActivatable(true, "Japan 01");
    window.layout()->addWidget(button);
    window.layout()->addWidget(field);
    window.layout()->addWidget(card);
    showWindow();

    struct Case {
        QObject* object;
        QAccessible::Role role;
        QString name;
    };
    // For the text field the inner line edit is asked, as that is the object a user types into.
    // The card counts as a button only because it was made activatable with a name.
    const Case cases[] = {
        {button, QAccessible::Button, "Connect"},
        {field->lineEdit(), QAccessible::EditableText, "Email"},
        {card, QAccessible::Button, "Japan 01"},
    };
    for (const auto& c : cases) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.object);
        ASSERT_TRUE(a) << c.name.toStdString();
        EXPECT_EQ(a->role(), c.role) << c.name.toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
    }
    card->setActivatable(false);
    // A card that cannot be pressed must not be announced as a button, so its role falls back to a
    // plain group.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card)->role(), QAccessible::Grouping);
}

TEST_F(Widgets, KeyboardReachesAndPressesEverything) {
    auto* field = new TextField("User name");
    auto* card = new CardContainer;
    card->setActivatable(true, "Order 42");
    auto* button = new PrimaryButton("Sign In");
    window.layout()->addWidget(field);
    window.layout()->addWidget(card);
    window.layout()->addWidget(button);
    showWindow();
    QSignalSpy cardClicked(card, &CardContainer::clicked);
    QSignalSpy buttonClicked(button, &QPushButton::clicked);

    field->setFocus();
    QTest::keyClicks(field->lineEdit(), "alice");
    EXPECT_EQ(field->text(), "alice");
    // Sent to the widget that really has the focus, so this also fails if setFocus on the field
    // did not lead to a place from which Tab reaches the card.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(card->hasFocus());
    QTest::keyClick(card, Qt::Key_Return);
    QTest::keyClick(card, Qt::Key_Space);
    // Return and Space count once each, so a key that fired on both press and release would be
    // noticed.
    EXPECT_EQ(cardClicked.count(), 2);
    QTest::keyClick(card, Qt::Key_Tab);
    EXPECT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(buttonClicked.count(), 1);

    // Assistive technology can press the card too.
    auto* actions = QAccessible::queryAccessibleInterface(card)->actionInterface();
    ASSERT_TRUE(actions);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(cardClicked.count(), 3);
}

TEST_F(Widgets, PasswordFieldHidesUntilAskedAndSaysSo) {
    // The button texts checked below are translated, so the language is fixed before the field is
    // created.
    AppLocale::setupLocale(LangTypes::locale(LangType::en));
    auto* field = new TextField("Password");
    field->setPassword(true);
    window.layout()->addWidget(field);
    showWindow();
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    auto* reveal = field->findChild<QAbstractButton*>();
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->accessibleName(), "Show password");
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(reveal->accessibleName(), "Hide password");
    // Only the reveal button changes its name; the field is still announced as the password.
    EXPECT_EQ(field->lineEdit()->accessibleName(), "Password");

    // The button follows a language switch like every other text.
    AppLocale::setupLocale(LangTypes::locale(LangType::zhCN));
    // The event is sent to the button directly, so the check does not depend on how a language
    // switch is spread to the widgets.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(reveal, &change);
    EXPECT_EQ(reveal->accessibleName(), QStringLiteral("隐藏密码"));
    EXPECT_EQ(reveal->text(), QStringLiteral("隐藏密码"));
    QTest::mouseClick(reveal, Qt::LeftButton);
    // The second click hides the password again, so the name returns to the offer to show it, now
    // in the new language.
    EXPECT_EQ(reveal->accessibleName(), QStringLiteral("显示密码"));
    AppLocale::setupLocale(LangTypes::locale(LangType::en));
}

TEST_F(Widgets, BusyButtonCannotBePressedTwice) {
    auto* button = new PrimaryButton("Pay");
    window.layout()->addWidget(button);
    showWindow();
    QSignalSpy clicked(button, &QPushButton::clicked);
    // The busy text replaces the caption only for the time being; the button has to remember "Pay"
    // and bring it back when busy ends.
    button->setBusy(true, "Paying…");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(button->text(), "Paying…");
    button->setBusy(false);
    EXPECT_EQ(button->text(), "Pay");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
