/*
 * Carries requests from the app to the host over one method channel and turns the host's error
 * calls into reports. Outgoing calls move their arguments into the channel and hand its reply task
 * straight back, so timeouts and failures are the caller's to read. Incoming calls reach the
 * handler installed by the constructor; an error call is parsed, sent to ErrorReporter and then
 * announced through NativeErrorNotifier. The service lives in one static slot that is filled on
 * first use, and until then no handler for the host's calls is installed.
 */
#include "app/app_utils/platform/platform_service.h"

#include "app/app_utils/app_engine.h"
#include "app/app_utils/reporting/error_reporter.h"

#include <QRegularExpression>

namespace contract = velunar::contract;
using tressel::EncodableList;
using tressel::EncodableMap;
using tressel::EncodableValue;
using tressel::MethodReply;

namespace {
// A function-local static, so the holder exists whenever it is first asked for, whatever the order
// of static initialization. Both instance() and resetForTesting() go through it.
std::unique_ptr<PlatformService>& slot() {
    static std::unique_ptr<PlatformService> s;
    return s;
}

void breadcrumb(const QString& text) {
    Breadcrumb crumb;
    crumb.message = text;
    crumb.level = ReportLevel::Info;
    ErrorReporter::instance().addBreadcrumb(std::move(crumb));
}

// A missing key and a value that is not a string both give empty text, so a breadcrumb can be
// built from incomplete arguments.
QString textOf(const EncodableMap& map, const char* key) {
    const auto* v = tressel::findKey(map, key);
    const auto* s = v ? v->getIf<std::string>() : nullptr;
    return s ? QString::fromStdString(*s) : QString();
}
}  // namespace

// Tries one type after another and leaves lists, maps and other kinds to tressel::describe. Null
// becomes empty text, which parseNativeError relies on to treat it as no code. Doubles use
// QString's default six significant digits: 1234567.0 becomes "1.23457e+06".
QString channelValueText(const EncodableValue& value) {
    if (const auto* s = value.getIf<std::string>()) return QString::fromStdString(*s);
    if (const auto* b = value.getIf<bool>()) return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto* i = value.getIf<int32_t>()) return QString::number(*i);
    if (const auto* l = value.getIf<int64_t>()) return QString::number(*l);
    if (const auto* d = value.getIf<double>()) return QString::number(*d);
    if (value.isNull()) return QString();
    return QString::fromStdString(tressel::describe(value));
}

PlatformService& PlatformService::instance() {
    auto& s = slot();
    // The constructor is private, so make_unique cannot be used here.
    if (!s) s.reset(new PlatformService(AppEngine::messenger()));
    return *s;
}

// References obtained from instance() before this call end with the old object; after nullptr the
// next instance() builds one on the app's messenger again.
void PlatformService::resetForTesting(tressel::BinaryMessenger* messenger) {
    slot().reset(messenger ? new PlatformService(messenger) : nullptr);
}

PlatformService::PlatformService(tressel::BinaryMessenger* messenger)
    : m_channel(std::make_unique<tressel::MethodChannel>(messenger, kChannelName)) {
    // Captures nothing, so the handler does not depend on the service object. Each call is
    // answered with success, unknown methods and unusable error payloads included.
    m_channel->setMethodCallHandler([](const tressel::MethodCall& call, tressel::MethodResult result) {
        if (call.method == contract::method::kOnNativeError) handleNativeError(call.arguments);
        result.success();
    });
}

QCoro::Task<MethodReply> PlatformService::startVpn(EncodableMap args, std::chrono::milliseconds timeout) {
    // The host is read before args is moved into the channel below; the other way round the
    // breadcrumb could come out empty.
    breadcrumb(QStringLiteral("PlatformService.startVpn: host=") + textOf(args, contract::key::kHost)
               + QStringLiteral(", platform=windows"));
    return m_channel->invoke(contract::method::kStartVpn, std::move(args), timeout);
}

QCoro::Task<MethodReply> PlatformService::stopVpn(EncodableMap args, std::chrono::milliseconds timeout) {
    return m_channel->invoke(contract::method::kStopVpn, std::move(args), timeout);
}

QCoro::Task<MethodReply> PlatformService::switchNode(EncodableMap args, std::chrono::milliseconds timeout) {
    breadcrumb(QStringLiteral("PlatformService.switchNode: server=") + textOf(args, contract::key::kServer)
               + QStringLiteral(", platform=windows"));
    return m_channel->invoke(contract::method::kSwitchNode, std::move(args), timeout);
}

QCoro::Task<MethodReply> PlatformService::checkVpn(EncodableMap args, std::chrono::milliseconds timeout) {
    return m_channel->invoke(contract::method::kCheckVpn, std::move(args), timeout);
}

void PlatformService::forceGC() {
    // No reply is awaited, so neither an error nor a missing method reaches anyone.
    m_channel->invokeMethod(contract::method::kForceGC, EncodableValue());
}

// Returns nullopt when the arguments are not a map or a field has the wrong type. Absent and null
// fields are accepted: the level falls back to "error" and the message to empty text.
std::optional<PlatformService::NativeError> PlatformService::parseNativeError(const EncodableValue& arguments) {
    const auto* map = arguments.getIf<EncodableMap>();
    if (!map) return std::nullopt;
    const auto* levelValue = tressel::findKey(*map, contract::key::kLevel);
    const auto* messageValue = tressel::findKey(*map, contract::key::kMessage);
    const auto* codeValue = tressel::findKey(*map, contract::key::kCode);
    // A level or message of another kind makes the call fail without effect.
    if (levelValue && !levelValue->isNull() && !levelValue->is<std::string>()) return std::nullopt;
    if (messageValue && !messageValue->isNull() && !messageValue->is<std::string>()) return std::nullopt;

    const QString level = levelValue && levelValue->is<std::string>()
                              ? QString::fromStdString(levelValue->get<std::string>())
                              : QStringLiteral("error");
    QString message = messageValue && messageValue->is<std::string>()
                          ? QString::fromStdString(messageValue->get<std::string>())
                          : QString();
    std::optional<QString> code;
    // A numeric code is accepted too: the integer 3006 becomes "3006", without a letter in front.
    if (codeValue && !codeValue->isNull()) code = channelValueText(*codeValue);

    // An explicit code wins; only without one is it taken from the front of the message. "[E3006]
    // tunnel down" gives code "E3006" and message "tunnel down", and the final text is "[Native
    // E3006] tunnel down". With an explicit code the prefix stays in the message.
    if (!code || code->isEmpty()) {
        static const QRegularExpression prefix(QStringLiteral("^\\[(E\\d{3,4})\\]\\s*"));
        const auto m = prefix.match(message);
        if (m.hasMatch()) {
            code = m.captured(1);
            message = message.mid(m.capturedLength(0));
        }
    }
    // An empty code that no prefix replaced becomes no code, so the text starts with "[Native] "
    // and no tag is set.
    if (code && code->isEmpty()) code.reset();

    NativeError out;
    // Level names other than "warning" and "info" count as errors, so "fatal" is reported as
    // "error".
    out.level = level == QLatin1String("warning") ? QStringLiteral("warning")
                : level == QLatin1String("info")  ? QStringLiteral("info")
                                                  : QStringLiteral("error");
    out.code = code;
    out.text =
        QStringLiteral("[Native") + (code ? QStringLiteral(" ") + *code : QString()) + QStringLiteral("] ") + message;
    return out;
}

void PlatformService::handleNativeError(const EncodableValue& arguments) {
    const auto parsed = parseNativeError(arguments);
    if (!parsed) return;
    // get() needs a map here, and parseNativeError has already refused anything else.
    const auto& map = arguments.get<EncodableMap>();

    QMap<QString, QString> tags{{QStringLiteral("source"), QStringLiteral("native")},
                                {QStringLiteral("platform"), QStringLiteral("windows")}};
    if (parsed->code) {
        tags.insert(QStringLiteral("error_code"), *parsed->code);
        // The category is the first two characters: "E3006" falls under "E3".
        if (parsed->code->size() > 1) tags.insert(QStringLiteral("error_category"), parsed->code->left(2));
    }
    QJsonObject extras;
    if (const auto* e = tressel::findKey(map, contract::key::kExtras)) {
        if (const auto* extraMap = e->getIf<EncodableMap>()) {
            // Keys are turned into text as well, so the integer key 1 and the text key "1" share
            // one entry and the later one stays.
            for (const auto& [k, v] : *extraMap)
                if (!k.isNull() && !v.isNull()) extras.insert(channelValueText(k), channelValueText(v));
        }
    }
    const ReportLevel level = parsed->level == QLatin1String("warning") ? ReportLevel::Warning
                              : parsed->level == QLatin1String("info")  ? ReportLevel::Info
                                                                        : ReportLevel::Error;
    ErrorReporter::instance().captureMessage(parsed->text, level, tags, extras);
    Q_EMIT NativeErrorNotifier::instance().received(parsed->level, parsed->code.value_or(QString()), parsed->text);
}

NativeErrorNotifier& NativeErrorNotifier::instance() {
    static NativeErrorNotifier notifier;
    return notifier;
}
