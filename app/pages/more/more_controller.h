#pragma once
// The More tab's rules: the proxy-mode and language switches, the group-purchase entry,
// the website and the support chat. Widget-free: the sheets, the host's status query and
// the browser come in as functions, so the rules run without a screen.

#include "app/app_utils/diagnostics/diagnostics_bundle.h"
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
    // Start at desktop sign-in: whether it is on (none when that cannot be told), and turning
    // it on or off (the system's reason when it refused, empty when done). Without them the
    // setting is not offered.
    std::function<QCoro::Task<std::optional<bool>>()> startAtLogin;
    std::function<QCoro::Task<QString>(bool on)> setStartAtLogin;
    // A short message (the start-at-login failure, the diagnostics outcome).
    std::function<void(const QString&)> showToast;
    // Where the diagnostics bundle goes (the save dialog); none when the user cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)> pickBundlePath;
    // What goes into it; DiagnosticsSources::current() when empty.
    std::function<DiagnosticsSources()> diagnosticsSources;
    // Feedback while it is written.
    std::function<void()> showLoading;
    std::function<void()> dismissLoading;
};

class MoreController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateMode = QStringLiteral("updateMode");
    static inline const QString kUpdateLanguage = QStringLiteral("updateLanguage");
    static inline const QString kUpdateUserInfo = QStringLiteral("updateUserInfo");
    static inline const QString kUpdateSettings = QStringLiteral("updateSettings");

    explicit MoreController(MoreActions actions = {}, QObject* parent = nullptr);

    QStringList shouldNotifyIds() const override {
        return {kUpdateMode, kUpdateLanguage, kUpdateUserInfo, kUpdateSettings};
    }
    // Each time the tab shows: the group-purchase entry follows the stored configuration.
    void onPageStart() override;

    QCoro::Task<void> switchMode();
    QCoro::Task<void> switchLanguage();
    bool showGroup() const;
    void openGroupBuy();
    void openWebsite();
    void openCrispChat();

    // App settings: connect by itself at start; start at desktop sign-in.
    bool autoConnect() const;
    void setAutoConnect(bool on);
    bool canStartAtLogin() const { return bool(m_actions.setStartAtLogin); }
    // As last read; reread each time the tab shows and after every change.
    bool startAtLogin() const { return m_startAtLogin; }
    QCoro::Task<void> refreshStartAtLogin();
    QCoro::Task<void> setStartAtLogin(bool on);
    bool isChangingStartAtLogin() const { return m_changingStartAtLogin; }
    // Asks where, writes the diagnostics bundle off the UI thread, and says how it went.
    QCoro::Task<void> saveDiagnostics();
    bool isSavingDiagnostics() const { return m_savingDiagnostics; }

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
    bool m_savingDiagnostics = false;
    bool m_startAtLogin = false;
    bool m_changingStartAtLogin = false;
};
