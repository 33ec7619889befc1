#pragma once
// Links of the "velunar" scheme: tracking values are kept, a "token" signs the user in.
// A link never replaces a different signed-in session without the user's consent.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class DeepLinkHandler final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<QString()> storedToken;
        std::function<void(const QString&)> storeToken;
        std::function<void(const QString&)> storeBdVid;
        std::function<void(const QString&)> storeTwclid;
        std::function<void(const QString&)> storeGid;
        std::function<void()> publishLogin;  // LoginEvent(true)
        std::function<void()> popToRoot;
        std::function<void(const QString& event)> logEvent;
        // Asks whether another account may replace the signed-in one; answers through
        // the callback (possibly later).
        std::function<void(std::function<void(bool)> answer)> confirmAccountSwitch;
    };

    explicit DeepLinkHandler(Actions actions, QObject* parent = nullptr);

    void handle(const QString& link);

    // Texts of the switch prompt (not among the message table's keys).
    static QString switchAccountPrompt(bool chinese);

private:
    void signIn(const QString& token, const QString& action);
    Actions m_actions;
};
