// Links of the app's scheme: tracking values, sign-in by token, and the question before
// another account replaces the signed-in one.
#include "app/main/deep_link_handler.h"
#include "common_utils/network/input_checks.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

// Feeds links to DeepLinkHandler through fake Actions and checks what it calls, in which order,
// and what it stores. Tracking values go to stored, while the token, login, route and event
// actions go to calls, so a link without a token leaves calls empty. The token field is both the
// session the handler reads and the one it overwrites. The question about another account is not
// answered on the spot: its callback is parked in pendingAnswer until a test calls it. The actions
// point into the Fake, so it has to outlive the handler.
struct Fake {
    QString token;
    QHash<QString, QString> stored;
    QStringList calls;
    int asked = 0;
    std::function<void(bool)> pendingAnswer;

    DeepLinkHandler::Actions actions() {
        DeepLinkHandler::Actions a;
        a.storedToken = [this] { return token; };
        a.storeToken = [this](const QString& t) {
            token = t;
            calls << QStringLiteral("token=") + t;
        };
        a.storeBdVid = [this](const QString& v) { stored.insert(QStringLiteral("bdVid"), v); };
        a.storeTwclid = [this](const QString& v) { stored.insert(QStringLiteral("twclid"), v); };
        a.storeGid = [this](const QString& v) { stored.insert(QStringLiteral("gid"), v); };
        a.publishLogin = [this] { calls << QStringLiteral("LoginEvent(true)"); };
        a.popToRoot = [this] { calls << QStringLiteral("popToRoot"); };
        a.logEvent = [this](const QString& e) { calls << QStringLiteral("log:") + e; };
        a.confirmAccountSwitch = [this](std::function<void(bool)> answer) {
            ++asked;
            pendingAnswer = std::move(answer);
        };
        return a;
    }
};

// With a token, action=trial publishes the login and logs start_free_trial; another action or none
// pops to the root and logs register. Without a token the action has no effect. A name that is
// present but empty, as in gid=, is stored as empty text, while an absent name stores nothing.
TEST(DeepLinks, WhatEachLinkDoes) {
    const struct {
        const char* link;
        QStringList calls;
        QHash<QString, QString> stored;
    } cases[] = {
        {"velunar://open?action=trial&gid=g1&bd_vid=b1&twclid=t1",
         {},
         {{"gid", "g1"}, {"bdVid", "b1"}, {"twclid", "t1"}}},
        {"velunar://open?token=abc", {"token=abc", "popToRoot", "log:register"}, {}},
        {"velunar://open?token=abc&action=trial", {"token=abc", "LoginEvent(true)", "log:start_free_trial"}, {}},
        {"velunar://open?token=abc&action=other&gid=7", {"token=abc", "popToRoot", "log:register"}, {{"gid", "7"}}},
        {"velunar://open?gid=&twclid=Ab-1_2.3~4", {}, {{"gid", ""}, {"twclid", "Ab-1_2.3~4"}}},
        {"velunar://open", {}, {}},
        {"not a link at all", {}, {}},
    };
    for (const auto& c : cases) {
        // A new Fake per case starts with no token, so there is no session to replace and asked
        // has to stay 0.
        Fake f;
        DeepLinkHandler h(f.actions());
        h.handle(QString::fromUtf8(c.link));
        EXPECT_EQ(f.calls, c.calls) << c.link;
        EXPECT_EQ(f.stored, c.stored) << c.link;
        EXPECT_EQ(f.asked, 0) << c.link;
    }
}

// Each value becomes a request header: one with CR/LF, a space or comma, or too long is dropped
// on its own and the rest of the link still counts.
TEST(DeepLinks, AValueUnfitForAHeaderIsDroppedAndTheRestApplies) {
    // One character over the limit, and made of a letter that is accepted elsewhere, so the length
    // alone is the reason for the drop.
    const QString longTracking(InputChecks::kMaxTrackingLength + 1, QLatin1Char('a'));
    const QString longToken(InputChecks::kMaxTokenLength + 1, QLatin1Char('a'));
    const QString good = QStringLiteral("&gid=g1&bd_vid=b1&twclid=t1");
    // The bad characters are percent-encoded, %0D%0A for CR LF, %2C for a comma and %20 for a
    // space, so they appear only once the value is decoded; a check on the raw link would not see
    // them.
    const struct {
        QString bad;  // one query item
        QString dropped;
    } cases[] = {
        {QStringLiteral("gid=x%0D%0AContent-Length:%200"), QStringLiteral("gid")},
        {QStringLiteral("bd_vid=x%0AX-Injected:%20yes"), QStringLiteral("bdVid")},
        {QStringLiteral("twclid=a%2Cb"), QStringLiteral("twclid")},
        {QStringLiteral("gid=") + longTracking, QStringLiteral("gid")},
        {QStringLiteral("twclid=") + longTracking, QStringLiteral("twclid")},
        {QStringLiteral("bd_vid=") + longTracking, QStringLiteral("bdVid")},
        {QStringLiteral("token=tok%0D%0AX-Injected:%20yes"), QStringLiteral("token")},
        {QStringLiteral("token=") + longToken, QStringLiteral("token")},
        {QStringLiteral("token=a%20b"), QStringLiteral("token")},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters to keep the overlong values out of the failure text.
        SCOPED_TRACE(c.bad.left(60).toStdString());
        Fake f;
        DeepLinkHandler h(f.actions());
        // The bad item comes first so a good one of the same name after it cannot hide it.
        QString link = QStringLiteral("velunar://open?") + c.bad;
        // Adds the good items whose name is not the bad one's. For a bad gid=x the item gid=g1 is
        // left out, and bd_vid=b1 and twclid=t1 are added. The string begins with an ampersand, so
        // the empty first piece has to be skipped.
        for (const QString& item : good.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            if (!c.bad.startsWith(item.section(QLatin1Char('='), 0, 0) + QLatin1Char('=')))
                link += QLatin1Char('&') + item;
        }
        // A bad tracking value gets a good token beside it, to show that the sign-in still
        // happens. A bad token gets no second one, so that no sign-in may follow.
        if (c.dropped != QLatin1String("token")) link += QStringLiteral("&token=abc");
        h.handle(link);
        QHash<QString, QString> expected{{"gid", "g1"}, {"bdVid", "b1"}, {"twclid", "t1"}};
        if (c.dropped == QLatin1String("token")) {
            EXPECT_TRUE(f.calls.isEmpty());  // no token: nothing but the tracking values
        } else {
            // Removes by the stored key, bdVid, not by the link's bd_vid, which is why the table
            // names both.
            expected.remove(c.dropped);
            EXPECT_EQ(f.calls, (QStringList{"token=abc", "popToRoot", "log:register"}));
        }
        EXPECT_EQ(f.stored, expected);
    }
}

TEST(DeepLinks, AnotherAccountAsksFirstAndDecliningKeepsTheSession) {
    Fake f;
    f.token = QStringLiteral("mine");
    DeepLinkHandler h(f.actions());
    h.handle(QStringLiteral("velunar://open?token=theirs&gid=g"));
    EXPECT_EQ(f.asked, 1);
    EXPECT_TRUE(f.calls.isEmpty());
    // Tracking values are kept either way.
    EXPECT_EQ(f.stored.value(QStringLiteral("gid")), QStringLiteral("g"));
    // Declining leaves the token and the calls as they were before the link.
    f.pendingAnswer(false);
    EXPECT_EQ(f.token, QStringLiteral("mine"));
    EXPECT_TRUE(f.calls.isEmpty());
}

// The link's action survives the question: after the answer, trial still picks the login event and
// start_free_trial, just as in a sign-in without a question.
TEST(DeepLinks, AnotherAccountReplacesTheSessionOnceAccepted) {
    Fake f;
    f.token = QStringLiteral("mine");
    DeepLinkHandler h(f.actions());
    h.handle(QStringLiteral("velunar://open?token=theirs&action=trial"));
    // Stops the test on failure, because with no question asked pendingAnswer is empty and calling
    // it throws std::bad_function_call.
    ASSERT_EQ(f.asked, 1);
    f.pendingAnswer(true);
    EXPECT_EQ(f.token, QStringLiteral("theirs"));
    EXPECT_EQ(f.calls, (QStringList{"token=theirs", "LoginEvent(true)", "log:start_free_trial"}));
}

// An equal token skips only the question; the token is stored again and register is logged again.
TEST(DeepLinks, TheSameAccountSignsInWithoutAsking) {
    Fake f;
    f.token = QStringLiteral("mine");
    DeepLinkHandler h(f.actions());
    h.handle(QStringLiteral("velunar://open?token=mine"));
    EXPECT_EQ(f.asked, 0);
    EXPECT_EQ(f.calls, (QStringList{"token=mine", "popToRoot", "log:register"}));
}

TEST(DeepLinks, AnAnswerAfterTheHandlerIsGoneIsIgnored) {
    Fake f;
    f.token = QStringLiteral("mine");
    auto* h = new DeepLinkHandler(f.actions());
    h->handle(QStringLiteral("velunar://open?token=theirs"));
    delete h;
    // The Fake still holds the callback after the delete, so the callback itself has to notice
    // that its handler is gone.
    f.pendingAnswer(true);
    EXPECT_EQ(f.token, QStringLiteral("mine"));
}

TEST(DeepLinks, PromptNamesAnotherAccount) {
    EXPECT_TRUE(DeepLinkHandler::switchAccountPrompt(false).contains(QStringLiteral("Another account")));
    EXPECT_TRUE(DeepLinkHandler::switchAccountPrompt(true).contains(QStringLiteral("另一个账号")));
}

}  // namespace
