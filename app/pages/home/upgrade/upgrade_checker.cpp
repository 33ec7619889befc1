/*
 * Decides whether the installed version needs an upgrade prompt and shows it. fetchVersionUpdate()
 * loads the stored configuration, decide() parses and compares the versions, and the result goes
 * to the presenter or, without one, to the popup. Version numbers stay digit strings throughout,
 * so their size cannot overflow an integer.
 */
#include "app/pages/home/upgrade/upgrade_checker.h"

#include "app/app_utils/storage/config_storage.h"
#include "app/pages/home/upgrade/upgrade_popup_view.h"
#include "common_utils/storage/storage_util.h"
#include "common_widgets/dialog_utils.h"

#include <QRegularExpression>

namespace {

bool isNumeric(const QString& text) {
    for (const QChar c : text) {
        if (!c.isDigit()) {
            return false;
        }
    }
    // An empty text has no non-digit, so it needs its own test to count as not numeric.
    return !text.isEmpty();
}

// Decimal digit strings by value, whatever their length.
int compareNumbers(QString a, QString b) {
    auto strip = [](QString& s) {
        int i = 0;
        // The last digit is kept, so "000" becomes "0" and "007" becomes "7".
        while (i + 1 < s.size() && s[i] == QLatin1Char('0')) {
            ++i;
        }
        s = s.mid(i);
    };
    strip(a);
    strip(b);
    // Without leading zeros the longer number is the larger: "10" beats "9", which a plain text
    // comparison would get wrong.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d+)\.(\d+)\.(\d+)(-([0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*))?(\+([0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*))?$)"));
    // "1.2.3-beta.2+7" yields 1, 2, 3 and the identifiers beta and 2; the "+7" is matched but not
    // kept. "1.2" does not match.
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    SemanticVersion v;
    v.major = m.captured(1);
    v.minor = m.captured(2);
    v.patch = m.captured(3);
    if (m.capturedLength(5) > 0) {
        v.preRelease = m.captured(5).split(QLatin1Char('.'));
    }
    return v;
}

int SemanticVersion::compare(const SemanticVersion& a, const SemanticVersion& b) {
    for (const auto& [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (const int c = compareNumbers(x, y)) {
            return c;
        }
    }
    // A release ranks above any of its pre-releases.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty()) {
        // With a release as a and a pre-release as b this is 1 - 0 = 1; two releases give 0.
        return int(a.preRelease.isEmpty()) - int(b.preRelease.isEmpty());
    }
    for (int i = 0; i < a.preRelease.size() && i < b.preRelease.size(); ++i) {
        const QString& x = a.preRelease[i];
        const QString& y = b.preRelease[i];
        const bool xn = isNumeric(x);
        const bool yn = isNumeric(y);
        int c = 0;
        if (xn && yn) {
            // Compared by value, so beta.2 is older than beta.10.
            c = compareNumbers(x, y);
        } else if (xn != yn) {
            c = xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
        } else {
            c = sign(QString::compare(x, y, Qt::CaseSensitive));
        }
        if (c) {
            return c;
        }
    }
    // All shared identifiers are equal, so the longer list is newer: alpha against alpha.1 gives
    // -1.
    return sign(int(a.preRelease.size()) - int(b.preRelease.size()));
}

UpgradeMixin::UpgradeMixin(Presenter presenter) : m_presenter(std::move(presenter)) {}
UpgradeMixin::~UpgradeMixin() = default;

UpgradePrompt UpgradeMixin::decide(const QString& appVersion, const std::optional<ConfigModel>& config,
                                   bool optionalAllowed) {
    if (!config) {
        return UpgradePrompt::None;
    }
    const auto app = SemanticVersion::parse(appVersion);
    const auto minimum = SemanticVersion::parse(config->windowsMinVersion.value_or(QString()));
    // A minimum that is absent or malformed rules out both prompts, even if a newer latest version
    // is configured.
    if (!app || !minimum) {
        return UpgradePrompt::None;
    }
    // Tested before the latest version and without regard to optionalAllowed: app 1.2.0 with
    // minimum 1.3.0 is forced even if the optional prompt was already shown.
    if (SemanticVersion::compare(*app, *minimum) < 0) {
        return UpgradePrompt::Forced;
    }
    const auto latest = SemanticVersion::parse(config->windowsLatestVersion.value_or(QString()));
    if (!latest) {
        return UpgradePrompt::None;
    }
    if (SemanticVersion::compare(*app, *latest) < 0 && optionalAllowed) {
        return UpgradePrompt::Optional;
    }
    return UpgradePrompt::None;
}

QCoro::Task<void> UpgradeMixin::fetchVersionUpdate() {
    // Nothing here outlives the call or waits, so there is no owner to guard.
    const std::optional<ConfigModel> config = ConfigStorage::load();
    const UpgradePrompt prompt = decide(StorageUtil::appVersion(), config, StorageUtil::upgrade());
    if (prompt == UpgradePrompt::None) {
        co_return;
    }
    // Reading config is valid here, because decide() returns None when there is no configuration.
    const QString link = config->windowsLatestLink.value_or(QString());
    const bool forced = prompt == UpgradePrompt::Forced;
    if (m_presenter) {
        m_presenter(link, forced);
    } else {
        // The mask and Escape close only the optional prompt.
        DialogUtils::showDialog(new UpgradePopupView(link, forced), !forced);
    }
    // A forced prompt leaves the flag alone, so it returns at each check until the version is high
    // enough.
    if (!forced) {
        StorageUtil::setUpgrade(false);
    }
}
