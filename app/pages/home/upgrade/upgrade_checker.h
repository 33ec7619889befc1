#pragma once
// The version check the home screen runs after its node list has loaded: below the minimum
// version a prompt that cannot be dismissed, below the latest an optional one, shown once per
// installed version. The download happens in the browser.
//
//   class HomeController final : public BaseController, public UpgradeMixin { ... };
//   co_await fetchVersionUpdate();   // in the post-frame step, after loadNodes()

#include "app/model/config_model.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A semantic version with Semantic Versioning 2.0.0 precedence (build metadata ignored).
struct SemanticVersion {
    // Digits as written, so numbers of any length compare by value.
    QString major;
    QString minor;
    QString patch;
    QStringList preRelease;  // empty: a release

    // None when the text does not match the version pattern (an empty text included).
    static std::optional<SemanticVersion> parse(const QString& text);
    // <0, 0, >0 as a is older, equal, newer than b.
    static int compare(const SemanticVersion& a, const SemanticVersion& b);
};

enum class UpgradePrompt { None, Forced, Optional };

class UpgradeMixin {
public:
    // Shows the prompt; the popup when empty.
    using Presenter = std::function<void(const QString& link, bool forced)>;

    explicit UpgradeMixin(Presenter presenter = {});
    virtual ~UpgradeMixin();

    // What to prompt for: app version against the stored configuration's thresholds, and
    // whether the optional prompt may still be shown for this version.
    static UpgradePrompt decide(const QString& appVersion, const std::optional<ConfigModel>& config,
                                bool optionalAllowed);

    // Reads the stored configuration, shows the prompt it calls for, and records that the
    // optional one was shown for this version.
    QCoro::Task<void> fetchVersionUpdate();

private:
    Presenter m_presenter;
};
