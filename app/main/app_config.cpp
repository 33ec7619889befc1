/*
 * Wires up the application at start-up and supplies the texts and defaults its overlays and
 * refresh headers use. ensureInitialized() sets the overlay host, runs the interceptor hook, then
 * creates a single deep-link handler and connects it to the link source. The handler reaches
 * storage, events, navigation and logging through the functions in productionActions(), one of
 * which asks the user before switching accounts. The link that launched the application is passed
 * on later, from the event loop.
 */
#include "app/main/app_config.h"

#include "app/main/deep_link_handler.h"
#include "app/root/app_hooks.h"
#include "app/router/route_utils.h"
#include "app_assets/locale_utils.h"
#include "app_assets/s.h"
#include "common_utils/storage/storage_util.h"
#include "common_widgets/dialog_utils.h"
#include "tressel_utils/event_bus.h"

#include "engine/services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QPointer<DeepLinkHandler>& handler() {
    // The QPointer turns null when the handler is destroyed, so a later ensureInitialized() can
    // create another.
    static QPointer<DeepLinkHandler> h;
    return h;
}

// The question before a link's account replaces the signed-in one.
void askAccountSwitch(std::function<void(bool)> answer) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("accountSwitchDialog"));
    box->setAutoFillBackground(true);
    box->setFixedWidth(360);
    box->setStyleSheet(QStringLiteral("QWidget#accountSwitchDialog { background: white; border-radius: 12px; }"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(20);
    auto* text = new QLabel(DeepLinkHandler::switchAccountPrompt(LocaleUtils::instance().isChinese()), box);
    text->setWordWrap(true);
    text->setAccessibleName(text->text());
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const S s = S::current();
    auto* cancel = new QPushButton(s.cancel(), box);
    auto* confirm = new QPushButton(s.confirm(), box);
    cancel->setAccessibleName(cancel->text());
    confirm->setAccessibleName(confirm->text());
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);

    // Shared by both buttons and the destroyed handler, so that answer runs once however the box
    // closes. It lives on the heap because the lambdas outlast this function, which returns before
    // the user has chosen.
    auto answered = std::make_shared<bool>(false);
    auto reply = [answer, answered](bool ok) {
        if (*answered) return;
        *answered = true;
        DialogUtils::dismiss();
        answer(ok);
    };
    QObject::connect(cancel, &QPushButton::clicked, box, [reply] { reply(false); });
    QObject::connect(confirm, &QPushButton::clicked, box, [reply] { reply(true); });
    // Closed any other way: the signed-in session stays.
    QObject::connect(box, &QObject::destroyed, [answer, answered] {
        if (*answered) return;
        *answered = true;
        answer(false);
    });
    DialogUtils::showDialog(box, false);
    // Focus starts on Cancel, so pressing Space straight away keeps the current session.
    cancel->setFocus();
}

DeepLinkHandler::Actions productionActions() {
    DeepLinkHandler::Actions a;
    a.storedToken = [] { return StorageUtil::token(); };
    a.storeToken = [](const QString& t) { StorageUtil::setToken(t); };
    a.storeBdVid = [](const QString& v) { StorageUtil::setBdVid(v); };
    a.storeTwclid = [](const QString& v) { StorageUtil::setTwclid(v); };
    a.storeGid = [](const QString& v) { StorageUtil::setGid(v); };
    a.publishLogin = [] { GlobalEventBus::dispatchEvent(LoginEvent{true}); };
    a.popToRoot = [] { RouteUtils::popToRoot(); };
    a.logEvent = [](const QString& name) { AppHooks::log(name); };
    a.confirmAccountSwitch = &askAccountSwitch;
    return a;
}
}  // namespace

void AppConfig::ensureInitialized(QWidget* window, tressel::DeepLinks* deepLinks) {
    // 1. Overlays cover the main window.
    if (window) DialogUtils::setHostWindow(window);

    // 2. Request interceptors, in their order.
    if (AppHooks::addInterceptors) AppHooks::addInterceptors();

    // 3. Pull-to-refresh texts are read by key when a header is drawn (refreshHeader()).

    // 4. Deep links.
    if (!deepLinks || handler()) return;
    auto* h = new DeepLinkHandler(productionActions(), deepLinks);
    handler() = h;
    QObject::connect(deepLinks, &tressel::DeepLinks::linkReceived, h, &DeepLinkHandler::handle);
    if (const auto link = deepLinks->initialLink()) {
        // Handled once start-up has mounted the screens it may navigate.
        const QString initial = *link;
        // The zero timer fires once control is back in the event loop. Using h as context drops
        // the call if the handler is gone by then, and the link text is captured by value because
        // this scope will have ended.
        QTimer::singleShot(0, h, [h, initial] { h->handle(initial); });
    }
}

RefreshHeaderTexts AppConfig::refreshHeader() {
    // Read anew on each call, so a header drawn after a language change gets the new texts.
    const S s = S::current();
    RefreshHeaderTexts t;
    t.pulling = s.pull_to_refresh();
    t.armed = s.release_ready();
    t.refreshing = s.refreshing();
    t.done = s.succeeded();
    t.noMore = s.noMore();
    t.failed = s.failed();
    t.lastUpdated = s.last_updated();
    return t;
}

const OverlayDefaults& AppConfig::overlayDefaults() {
    static const OverlayDefaults defaults;
    return defaults;
}

DeepLinkHandler* AppConfig::deepLinkHandler() {
    // Null until ensureInitialized() has been given a link source, and again after the handler is
    // destroyed.
    return handler();
}
