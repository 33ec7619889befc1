// Links of the app's scheme: tracking values, sign-in by token, and the question before
// another account replaces the signed-in one.
#include "app/main/deep_link_handler.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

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
        {"velunar://open?gid=&twclid=x%20y", {}, {{"gid", ""}, {"twclid", "x y"}}},
        {"velunar://open", {}, {}},
        {"not a link at all", {}, {}},
    };
    for (const auto& c : cases) {
        Fake f;
        DeepLinkHandler h(f.actions());
        h.handle(QString::fromUtf8(c.link));
        EXPECT_EQ(f.calls, c.calls) << c.link;
        EXPECT_EQ(f.stored, c.stored) << c.link;
        EXPECT_EQ(f.asked, 0) << c.link;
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
    f.pendingAnswer(false);
    EXPECT_EQ(f.token, QStringLiteral("mine"));
    EXPECT_TRUE(f.calls.isEmpty());
}

TEST(DeepLinks, AnotherAccountReplacesTheSessionOnceAccepted) {
    Fake f;
    f.token = QStringLiteral("mine");
    DeepLinkHandler h(f.actions());
    h.handle(QStringLiteral("velunar://open?token=theirs&action=trial"));
    ASSERT_EQ(f.asked, 1);
    f.pendingAnswer(true);
    EXPECT_EQ(f.token, QStringLiteral("theirs"));
    EXPECT_EQ(f.calls, (QStringList{"token=theirs", "LoginEvent(true)", "log:start_free_trial"}));
}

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
    f.pendingAnswer(true);
    EXPECT_EQ(f.token, QStringLiteral("mine"));
}

TEST(DeepLinks, PromptNamesAnotherAccount) {
    EXPECT_TRUE(DeepLinkHandler::switchAccountPrompt(false).contains(QStringLiteral("Another account")));
    EXPECT_TRUE(DeepLinkHandler::switchAccountPrompt(true).contains(QStringLiteral("另一个账号")));
}

}  // namespace
