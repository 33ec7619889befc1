#include "app/app_utils/domain/domain_utils.h"

#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/domain/template_check.h"
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/reporting/error_reporter.h"
#include "app/app_utils/storage/config_storage.h"
#include "common_utils/network/endpoint.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/input_checks.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/storage_util.h"

#include "velunar_build_settings.h"

#include <QDateTime>
#include <QDebug>

namespace {

std::optional<DomainUtils::Origins>& originsOverride() {
    static std::optional<DomainUtils::Origins> o;
    return o;
}

const QString kBootstrapPath = QStringLiteral("/v2/api/get_domain");

void log(const QString& line) {
    qDebug().noquote() << line;
}

// The confirmed origin; one stored by an earlier release that we would no longer accept gives
// way to the default.
QString storedOrigin() {
    const QString stored = StorageUtil::baseUrl();
    return InputChecks::isAllowedOrigin(stored) ? stored : StorageUtil::defaultBaseUrl();
}

}  // namespace

DomainUtils::Origins DomainUtils::origins() {
    if (originsOverride()) {
        return *originsOverride();
    }
    return {QString::fromUtf8(velunar::settings::kDeliveryOrigin), QString::fromUtf8(velunar::settings::kBackupOrigin)};
}

void DomainUtils::setOriginsForTesting(std::optional<Origins> o) {
    originsOverride() = std::move(o);
}

QString DomainUtils::rulesPath(const QString& mode) {
    return QStringLiteral("/v2/api/rules/windows/") + mode + QStringLiteral("?t=")
           + QString::number(QDateTime::currentMSecsSinceEpoch());
}

QCoro::Task<void> DomainUtils::checkDomain() {
    auto& http = HttpUtils::instance();
    try {
        // In force before the first wait, so no screen's call can go anywhere else.
        http.setBaseUrl(storedOrigin());
        const QString url = origins().delivery + kBootstrapPath;
        log(QStringLiteral("[Domain] 尝试 delivery: ") + url);
        const ResResult result = co_await http.post(url, std::nullopt, RequestManager::noLoadingExtra());
        if (result.isSuccess()) {
            co_await pingDomain(result.data());
        } else {
            log(QStringLiteral("[Domain] delivery 失败，尝试 backup"));
            co_await backupDomain();
        }
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        log(QStringLiteral("[Domain] checkDomain 异常: ") + what);
        ErrorReporter::instance().captureException(QStringLiteral("DomainCheckError"), what,
                                                   {{QStringLiteral("source"), QStringLiteral("domain")}});
        http.setBaseUrl(storedOrigin());
    }
}

QCoro::Task<void> DomainUtils::backupDomain() {
    try {
        const QString url = origins().backup + kBootstrapPath;
        const ResResult result =
            co_await HttpUtils::instance().post(url, std::nullopt, RequestManager::noLoadingExtra());
        if (!result.isSuccess()) {
            log(QStringLiteral("[Domain] backup 也失败，使用缓存域名"));
            co_return;
        }
        co_await pingDomain(result.data());
    } catch (const std::exception& e) {
        log(QStringLiteral("[Domain] backupDomain 异常: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> DomainUtils::pingDomain(Json reply) {
    if (!reply.is_object()) {
        co_return;
    }
    auto list = reply.find("domain_list");
    if (list == reply.end() || !list->is_array() || list->empty()) {
        co_return;
    }
    auto& http = HttpUtils::instance();
    const Json entries = *list;
    for (const Json& item : entries) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
            continue;
        }
        QString entry = QString::fromStdString(item.get<std::string>());
        while (entry.endsWith(QLatin1Char('/'))) {
            entry.chop(1);
        }
        // Whatever the bootstrap answers becomes the origin of every call and its token:
        // https only (plain http on loopback, the development server).
        if (!InputChecks::isAllowedOrigin(entry)) {
            log(QStringLiteral("[Domain] skipped a candidate that is not https: ") + entry);
            continue;
        }
        try {
            // Probed by its absolute address: screens keep the confirmed origin, and no token
            // goes to a candidate before it answered.
            const ResResult result =
                co_await http.post(entry + Endpoint::clientConfig, std::nullopt, RequestManager::noLoadingExtra());
            if (result.isSuccess()) {
                http.setBaseUrl(entry);
                StorageUtil::setBaseUrl(entry);
                log(QStringLiteral("[Domain] 域名确认: ") + entry);
                getRules();  // runs on after discovery returns
                // Only an object is a configuration; anything else would replace a good one.
                const Json config = result.payload();
                if (config.is_object()) {
                    ConfigStorage::save(config);
                }
                co_return;
            }
            http.setBaseUrl(storedOrigin());
        } catch (const std::exception& e) {
            log(QStringLiteral("[Domain] ping ") + entry + QStringLiteral(" 异常: ") + QString::fromUtf8(e.what()));
            http.setBaseUrl(storedOrigin());
        }
    }
}

QCoro::Task<void> DomainUtils::getRules() {
    HttpOptions options;
    options.connectTimeout = std::chrono::seconds(30);
    options.sendTimeout = std::chrono::seconds(30);
    options.receiveTimeout = std::chrono::seconds(30);
    options.retry = false;
    options.acceptStatus = [](int status) { return status < 500; };
    // A short-lived client of its own: identity headers only, no signing, no overlay.
    // Released later: the last step may run inside one of its own replies' signals.
    struct DeleteLater {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    std::unique_ptr<HttpUtils, DeleteLater> client(new HttpUtils(std::move(options)));
    client->setBaseUrl(origins().backup);
    // The rule service gets the identity headers but never the session token.
    client->setInterceptors(std::make_unique<AuthInterceptor>(AuthInterceptor::Session::IdentityOnly));

    for (const auto& [file, mode] :
         {std::pair{kSmartTemplate, QStringLiteral("smart")}, std::pair{kGlobalTemplate, QStringLiteral("global")}}) {
        HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        const HttpOutcome outcome = co_await client->request(rulesPath(mode), std::nullopt, Json::object(), headers);
        const auto* reply = std::get_if<HttpReply>(&outcome);
        if (!reply) {
            break;  // a transport error or a status of 500 or more ends this run
        }
        if (reply->statusCode != 200 || reply->data.is_null()) {
            continue;
        }
        // Checked before it is cached: a refused answer leaves the file as it was.
        if (const QString problem = TemplateCheck::problem(reply->data); !problem.isEmpty()) {
            log(QStringLiteral("[Domain] template ") + file + QStringLiteral(" refused: ") + problem);
            continue;
        }
        const bool written = co_await FileManager(file).writeData(QString::fromStdString(reply->data.dump()));
        if (!written) {
            break;
        }
    }
}
