// velunar: the native host program.
#include "host/startup/host_startup.h"
#include "host/startup/host_wiring.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    // Before QApplication, so the font configuration is loading while Qt and the screen start.
    velunar::FontWarmup fonts;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("velunar"));
    app.setOrganizationName(QStringLiteral("Velunar"));
    // Hiding the window to the tray must not end the process; the window's own close does.
    app.setQuitOnLastWindowClosed(false);

    velunar::HostOptions options;
    options.hostFolder = velunar::executableFolder();
    options.runtimeFolder = velunar::privateRuntimeFolder();
    options.arguments = app.arguments().mid(1);
    options.fontWarmup = &fonts;
    options.showMessageBox = [](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    };
    velunar::installHostPlatform(options);

    velunar::HostStartup startup(std::move(options));
    if (const auto code = startup.passGates()) return *code;
    int failed = 0;
    startup.showSplashThen([&startup, &failed] {
        if (!startup.createMainWindow()) {
            failed = 1;
            QCoreApplication::exit(1);
        }
    });
    const int code = app.exec();
    return failed ? 1 : code;
}
