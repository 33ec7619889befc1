#pragma once
// The More tab's rules: the proxy-mode and language switches, the group-purchase entry,
// the website and the support chat. Widget-free: the sheets, the host's status query and
// the browser come in as functions, so the rules run without a screen.

#include "app/model/json_number.h"
#include "app/model/user_info.h"
#include "app_assets/lang_type.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <optional>

struct MoreActions {
    // The mode sheet with the current mode ticked: true for smart, false for global, none
    // when it was closed without a choice.
    std::function<QCoro::Task<std::optional<bool>>(bool smart)> presentModeSheet;
    // The language sheet; it applies a chosen language itself, before it closes.
    std::function<QCoro::Task<void>(LangType current)> presentLanguageSheet;
    // Whether a tunnel is running; none when the host gave no answer.
    std::function<QCoro::Task<std::optional<bool>>()> checkVpn;
    // Opens an address in the system browser; false when that failed (it says so itself).
    std::function<bool(const QUrl&)> openUri;
    // The traffic counters of the user record as the chat shows them; without one the chat
    // address goes without them.
    std::function<QString(const std::optional<JsonNumber>&)> trafficFormat;
    // The chat service's website identifier (installation settings).
    QString chatWebsiteId;
};

class MoreController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateMode = QStringLiteral("updateMode");
    static inline const QString kUpdateLanguage = QStringLiteral("updateLanguage");
    static inline const QString kUpdateUserInfo = QStringLiteral("updateUserInfo");

    explicit MoreController(MoreActions actions = {}, QObject* parent = nullptr);

    QStringList shouldNotifyIds() const override { return {kUpdateMode, kUpdateLanguage, kUpdateUserInfo}; }
    // Each time the tab shows: the group-purchase entry follows the stored configuration.
    void onPageStart() override;

    QCoro::Task<void> switchMode();
    QCoro::Task<void> switchLanguage();
    bool showGroup() const;
    void openGroupBuy();
    void openWebsite();
    void openCrispChat();

    MoreActions& actions() { return m_actions; }

    // "<website origin>/group-buying?token=...&navbar=1"
    static QUrl groupBuyUrl(const QString& websiteOrigin, const QString& token);
    // The chat's embed address for a user record: the query in its fixed order, each entry
    // only when it has a value (the website identifier always).
    static QUrl chatUrl(const QString& chatOrigin, const QString& websiteId, const UserInfo& user,
                        const QString& appVersion,
                        const std::function<QString(const std::optional<JsonNumber>&)>& trafficFormat);

private:
    bool open(const QUrl& url);
    MoreActions m_actions;
};
