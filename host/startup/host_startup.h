#pragma once
// The host program's start-up: folder, gates, sweeps, splash, main window with the engine,
// the app library, the VPN channel. Seams for tests are the options, never the environment.

#include "engine/engine.h"
#include "engine/qt_services.h"
#include "host/startup/instance_gate.h"
#include "host/startup/startup_warmup.h"

#include <QLibrary>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velunar {

struct HostOptions {
    QString hostFolder;     // the executable's folder
    QString runtimeFolder;  // private runtime folder for the gates; empty = no gates
    QStringList arguments;  // command-line arguments after the program name
    int splashMs = 3000;
    // Process-wide preparation right after the folder change (the debug privilege).
    std::function<void()> prepareProcess;
    // Shows the mutex-gate message box and returns when the user closed it.
    std::function<void(const QString& title, const QString& text)> showMessageBox;
    // Terminates stale instances (those not answering at the window gate) and leftover cores.
    std::function<void()> sweepProcesses;
    // Loading the font configuration since main(); waited for at the app's first font question
    // (or once the app has started, at the latest), so the UI thread never loads a second one
    // beside it, as it would on a machine with one core. It must outlive the start-up.
    FontWarmup* fontWarmup = nullptr;
    // Puts the VPN channel on the engine's host messenger; returns the object keeping it alive.
    std::function<std::shared_ptr<void>(tressel::Engine&)> installVpnChannel;
};

// The main window: quits the application when it really closes (hiding is not closing).
class HostWindow final : public QWidget {
    Q_OBJECT
public:
    HostWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class HostStartup final {
public:
    explicit HostStartup(HostOptions options);
    ~HostStartup();

    // Steps up to the sweeps. An exit code when the process must end now (another instance).
    std::optional<int> passGates();
    // Shows the splash (if its image loads), then calls `next` after the splash time, or at
    // once when there is no splash. While it stands, a worker loads the app library.
    void showSplashThen(std::function<void()> next);
    // Main window, engine, services, channel, app library. False = exit code 1.
    bool createMainWindow();

    HostWindow* window() const { return m_window.get(); }
    tressel::Engine* engine() const { return m_engine.get(); }

    static const QString& conflictMessage();
    // data/app.so in the host's folder.
    static QString appLibraryPath(const QString& hostFolder);

private:
    void reportInstanceConflict(const QString& gate, bool showMessageBox);
    void registerServices();
    bool runApp();

    HostOptions m_options;
    std::unique_ptr<MutexGate> m_mutex;
    std::unique_ptr<WindowGateServer> m_gateServer;
    std::unique_ptr<tressel::Engine> m_engine;
    std::unique_ptr<HostWindow> m_window;
    std::shared_ptr<void> m_channel;
    QLibrary m_appLibrary;
    // Loads the app library while the splash stands, on a worker.
    LibraryPreload m_appPreload;
    // Services outlive the app's use of them: owned here, registered by pointer.
    std::unique_ptr<tressel::QtDeepLinks> m_deepLinks;
    std::unique_ptr<tressel::Connectivity> m_connectivity;
    std::unique_ptr<tressel::KeychainSecureStorage> m_secureStorage;
    std::unique_ptr<tressel::QtScreenInfo> m_screenInfo;
    std::unique_ptr<tressel::QtCrashReporting> m_crashReporting;
    std::unique_ptr<tressel::QtSystemTray> m_tray;
    std::unique_ptr<tressel::QtUrlLauncher> m_urlLauncher;
    std::unique_ptr<tressel::QtWindowManager> m_windowManager;
    QPointer<QWidget> m_splash;
};

// Folder of the running executable (from /proc/self/exe), or empty.
QString executableFolder();

}  // namespace velunar
