#pragma once
// The embedding layer the host and the app share: one messenger pair, the service
// registry, the view the app draws into, and asset lookup under data/tressel_assets.

#include "engine/messenger.h"
#include "engine/services.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace tressel {

// The app's root widget lives in here; the host puts the view into its main window.
class EngineView final : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);
    void setRoot(QWidget* root);
    QWidget* root() const { return m_root; }

private:
    QWidget* m_root = nullptr;
};

class Engine final {
public:
    // projectDir is the "data" folder; assets live in projectDir/tressel_assets.
    Engine(QString projectDir, QStringList arguments);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    BinaryMessenger* hostMessenger() const { return m_host.get(); }
    BinaryMessenger* appMessenger() const { return m_app.get(); }
    ServiceRegistry& services() { return m_services; }
    EngineView* view();

    const QString& projectDir() const { return m_projectDir; }
    const QStringList& arguments() const { return m_arguments; }
    // "assets/app/tray_icon.ico" -> <projectDir>/tressel_assets/assets/app/tray_icon.ico
    QString assetPath(const QString& key) const;

private:
    QString m_projectDir;
    QStringList m_arguments;
    std::unique_ptr<BinaryMessenger> m_host;
    std::unique_ptr<BinaryMessenger> m_app;
    ServiceRegistry m_services;
    // The host reparents the view into its window; the engine deletes it only if nobody did.
    QPointer<EngineView> m_view;
};

// Start-up may read the font configuration on a worker. The host hands over the wait for it,
// and whoever asks the font database first calls awaitFontSetup(): the wait runs once, so the
// UI thread never reads a second configuration beside the worker's, and work that needs no
// fonts is not held back by it. UI thread only; without a wait set it does nothing.
void setFontSetupWait(std::function<void()> wait);
void awaitFontSetup();

// The app library's one entry, called by the host with the engine. Returns 0 when the
// app has taken over the UI.
using AppEntryFn = int (*)(Engine* engine);
inline constexpr const char* kAppEntrySymbol = "tressel_app_main";

}  // namespace tressel
