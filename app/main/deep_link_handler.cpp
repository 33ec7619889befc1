/*
 * Takes the values out of an incoming link and passes them to the functions in Actions, which do
 * the storing, asking and navigating. Tracking values are handled first and do not depend on a
 * token. A valid token then leads to signIn(), either directly or after the user has agreed to
 * switch accounts.
 */
#include "app/main/deep_link_handler.h"

#include "common_utils/network/input_checks.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcDeepLink, "velunar.deeplink")

DeepLinkHandler::DeepLinkHandler(Actions actions, QObject* parent) : QObject(parent), m_actions(std::move(actions)) {}

QString DeepLinkHandler::switchAccountPrompt(bool chinese) {
    return chinese ? QStringLiteral("另一个账号正在通过链接登录。要切换到该账号吗？当前账号将退出登录。")
                   : QStringLiteral(
                       "Another account is signing in through a link. Switch to that account? "
                       "You will be signed out of the current one.");
}

void DeepLinkHandler::handle(const QString& link) {
    const QUrlQuery query{QUrl(link)};
    // Keeps an absent item (nullopt) apart from an empty one: "gid=" gives an empty text. Percent
    // codes are decoded before any check, so "a%2Bb" is checked and stored as "a+b".
    auto value = [&query](const char* name) -> std::optional<QString> {
        const QString key = QString::fromLatin1(name);
        if (!query.hasQueryItem(key)) return std::nullopt;
        return query.queryItemValue(key, QUrl::FullyDecoded);
    };
    // These values become request headers; a bad one is dropped (and never logged, it may be
    // a token), the rest of the link still counts.
    auto checked = [&value](const char* name, bool (*valid)(const QString&)) -> std::optional<QString> {
        auto v = value(name);
        if (v && !valid(*v)) {
            qCWarning(lcDeepLink) << "dropped the link's" << name << "value: bad characters or too long";
            return std::nullopt;
        }
        return v;
    };
    if (auto v = checked("bd_vid", InputChecks::isTrackingValue); v && m_actions.storeBdVid) m_actions.storeBdVid(*v);
    if (auto v = checked("twclid", InputChecks::isTrackingValue); v && m_actions.storeTwclid) m_actions.storeTwclid(*v);
    if (auto v = checked("gid", InputChecks::isTrackingValue); v && m_actions.storeGid) m_actions.storeGid(*v);

    const auto token = checked("token", InputChecks::isSessionToken);
    // A missing token and a rejected one both end here, with the tracking values already stored.
    if (!token) return;
    const QString action = value("action").value_or(QString());

    // An unset storedToken counts as nobody being signed in.
    const QString current = m_actions.storedToken ? m_actions.storedToken() : QString();
    // With "abc" stored, a link carrying "abc" goes straight to signIn(), while one carrying "xyz"
    // is put to the user.
    if (!current.isEmpty() && current != *token && m_actions.confirmAccountSwitch) {
        qCInfo(lcDeepLink) << "a link signs in another account; asking first";
        // The answer may come after handle() has returned or the handler is gone, so the callback
        // holds a weak pointer and its own copies of token and action.
        QPointer<DeepLinkHandler> self(this);
        const QString newToken = *token;
        m_actions.confirmAccountSwitch([self, newToken, action](bool accepted) {
            if (!self) return;
            if (!accepted) {
                qCInfo(lcDeepLink) << "account switch declined";
                return;
            }
            self->signIn(newToken, action);
        });
        return;
    }
    signIn(*token, action);
}

void DeepLinkHandler::signIn(const QString& token, const QString& action) {
    // Stored first, so whatever reacts to the login event or the return to the root can already
    // read the new token.
    if (m_actions.storeToken) m_actions.storeToken(token);
    // Only the exact text "trial" takes this branch; a missing or different action is logged as
    // "register".
    if (action == QLatin1String("trial")) {
        if (m_actions.publishLogin) m_actions.publishLogin();
        if (m_actions.logEvent) m_actions.logEvent(QStringLiteral("start_free_trial"));
    } else {
        if (m_actions.popToRoot) m_actions.popToRoot();
        if (m_actions.logEvent) m_actions.logEvent(QStringLiteral("register"));
    }
}
