// Start-up in the frame's order: the frame claims the single instance before anything shows, then
// the placement is restored, the window shown unless "/h" was given, and the timers started.
#include "admin/qt/KovaProgram.h"

#include "admin/base/CKovaApp.h"
#include "admin/frame/CMainFrame.h"
#include "admin/qt/MainWindow.h"
#include "admin/qt/QtPrompt.h"
#include "admin/qt/QtUiDispatcher.h"
#include "admin/ui/DocumentOpener.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Launcher.h"
#include "platform/NetProbe.h"
#include "platform/SchemeHandler.h"
#include "platform/TerminationSignal.h"
#include "store/submit/InstanceSubmitManager.h"
#include "store/xmlio/SecureXml.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <iostream>

namespace adminqt {

int runKova(int argc, char **argv) {
    // SIGTERM and SIGINT run the exit steps, so the recorded window never outlives the program.
    platform::TerminationSignal termination;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("kova"));
    // The window only hides; the program ends by its Exit commands.
    app.setQuitOnLastWindowClosed(false);
    store::initializeXml();

    QtUiDispatcher dispatcher;
    QtPrompt prompt;
    platform::ProcessLauncher launcher;
    // Under scripts/run, the run's own opener sends plf and plfs addresses to its gateway; anywhere
    // else xdg-open is used, once the desktop names a program for the address's scheme.
    const char *runOpener = std::getenv("TVX_URL_OPENER");
    admin::DocumentOpener opener =
        runOpener && *runOpener
            ? admin::DocumentOpener(launcher, prompt, runOpener)
            : admin::DocumentOpener(launcher, prompt, "xdg-open", "xdg-open", [](const std::string &scheme) {
                  return platform::desktopOpensScheme(scheme);
              });
    browser::ConnectorPageServices pageServices;
    store::InstanceSubmitManager manager(pageServices);
    platform::SystemNetProbe probe;
    MainWindow window;
    prompt.setOwner(&window);
    int exitCode = 0;
    {
        admin::CMainFrame frame({.window = window,
                                 .prompt = prompt,
                                 .opener = opener,
                                 .dispatcher = dispatcher,
                                 .manager = manager,
                                 .probe = probe});
        window.attach(frame);
        switch (frame.startUp()) {
        case admin::CMainFrame::StartResult::STARTED:
            break;
        case admin::CMainFrame::StartResult::ANOTHER_RUNS:
            window.detach();
            return 0;
        case admin::CMainFrame::StartResult::FAILED:
            std::cerr << "kova: cannot start: no private run folder or socket (see the log)\n";
            window.detach();
            return 1;
        }
        frame.loadWindowPlacement();
        if (!admin::CKovaApp::startsHidden(argc, argv))
            window.show();
        else if (!QSystemTrayIcon::isSystemTrayAvailable())
            window.showMinimized(); // without a tray a hidden window could not be reached
        window.updateCommands();
        window.startTimers();

        QSocketNotifier notifier(termination.fd(), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&] {
            termination.take();
            frame.OnExit();
        });
        exitCode = app.exec();
        // However the loop ended, the exit steps have run once.
        frame.OnExit();
        dispatcher.shutdown();
        window.detach();
    }
    return exitCode;
}

} // namespace adminqt
