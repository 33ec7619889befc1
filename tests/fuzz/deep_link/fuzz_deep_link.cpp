// Any text as a link of the "velunar" scheme, with or without a signed-in session and with
// the account-switch prompt answered either way.

#include "app/main/deep_link_handler.h"

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing prints the handler's trace lines; keep the run quiet.
    qputenv("QT_LOGGING_RULES", "*=false");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool signedIn = data[0] & 1;
    const bool accept = data[0] & 2;
    const bool prefixed = data[0] & 4;
    QString link = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (prefixed) {
        link.prepend(QStringLiteral("velunar://open?"));
    }
    QString token = signedIn ? QStringLiteral("current") : QString();
    int events = 0;
    DeepLinkHandler::Actions actions;
    actions.storedToken = [&] { return token; };
    actions.storeToken = [&](const QString& t) { token = t; };
    actions.storeBdVid = [&](const QString& v) { events += v.size() >= 0; };
    actions.storeTwclid = [&](const QString& v) { events += v.size() >= 0; };
    actions.storeGid = [&](const QString& v) { events += v.size() >= 0; };
    actions.publishLogin = [&] { ++events; };
    actions.popToRoot = [&] { ++events; };
    actions.logEvent = [&](const QString& e) {
        if (e != QLatin1String("register") && e != QLatin1String("start_free_trial")) {
            std::abort();  // only the two known events
        }
    };
    actions.confirmAccountSwitch = [&](std::function<void(bool)> answer) { answer(accept); };
    DeepLinkHandler handler(std::move(actions));
    handler.handle(link);
    return 0;
}
