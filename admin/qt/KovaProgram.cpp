// Start-up in the frame's order: the registry file is read through once, the frame claims the single
// instance before anything shows, then the placement is restored, the window shown unless "/h" was
// given, and the timers started. A registry that cannot serve (damaged, not a registry, not a file)
// ends the program with a box that says so, never with an uncaught exception.
#include "admin/qt/KovaProgram.h"

#include "admin/base/CKovaApp.h"
#include "admin/frame/CMainFrame.h"
#include "admin/qt/MainWindow.h"
#include "admin/qt/QtPrompt.h"
#include "admin/qt/QtText.h"
#include "admin/qt/QtUiDispatcher.h"
#include "admin/ui/DocumentOpener.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Launcher.h"
#include "platform/NetProbe.h"
#include "platform/SchemeHandler.h"
#include "platform/TerminationSignal.h"
#include "platform/Text.h"
#include "store/log/Log.h"
#include "store/registry/Registry.h"
#include "store/submit/InstanceSubmitManager.h"
#include "store/xmlio/SecureXml.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <iostream>

namespace adminqt {

std::unique_ptr<QMessageBox> registryProblemBox(const std::u16string &problem) {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(QStringLiteral("Brevanta - Registry"));
    box->setIcon(QMessageBox::Critical);
    box->setText(QStringLiteral("The admin program cannot run: its registry cannot be used."));
    box->setInformativeText(
        qs(problem) + QStringLiteral("\n\nThe file is left as it is. Restore it from a copy, or move it "
                                     "away to start again with a new, empty registry."));
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

namespace {

// Where the program's log lines went, for a refusal on standard error.
std::string logNamed() {
    const std::u16string log = store::Log::instance().getName();
    return log.empty()
               ? "no log is kept (the registry key HKLM\\Software\\Tarvex\\Xforms\\Log names no filename)"
               : "see the log " + platform::toUtf8(log);
}

// Says why the registry cannot serve, on standard error, in the log (as far as the log can be set up
// without its settings) and in a box that Ok or SIGTERM closes; the program's exit code, 1.
int reportRegistryProblem(const store::Exception &problem, platform::TerminationSignal &termination) {
    const std::u16string text = problem.getMessage();
    std::cerr << "kova: cannot run: " << platform::toUtf8(text) << "\n";
    try {
        store::Log::instance().write(store::LogLevel::FATAL, u"kova: cannot run: " + text);
    } catch (...) {
        // No log without the registry's settings: standard error has said it.
    }
    const auto box = registryProblemBox(text);
    QSocketNotifier notifier(termination.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, box.get(), [&] {
        termination.take();
        box->reject();
    });
    box->exec();
    return 1;
}

// The program with its window, from the frame's start-up to the exit steps.
int runWindow(int argc, char **argv, QApplication &app, platform::TerminationSignal &termination) {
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
        // However this scope ends (an exception included), the window lets go of the frame first.
        struct Detach {
            MainWindow &window;
            ~Detach() { window.detach(); }
        } detach{window};
        switch (frame.startUp()) {
        case admin::CMainFrame::StartResult::STARTED:
            break;
        case admin::CMainFrame::StartResult::ANOTHER_RUNS:
            return 0;
        case admin::CMainFrame::StartResult::FAILED:
            std::cerr << "kova: cannot start: " << frame.failure() << "; " << logNamed() << "\n";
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
    }
    return exitCode;
}

} // namespace

int runKova(int argc, char **argv) {
    // SIGTERM and SIGINT run the exit steps, so the recorded window never outlives the program.
    platform::TerminationSignal termination;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("kova"));
    // The window only hides; the program ends by its Exit commands.
    app.setQuitOnLastWindowClosed(false);
    store::initializeXml();
    // Every part of the program reads the registry, on every thread and timer: one that cannot serve
    // is found here, before any of them starts.
    if (const auto problem = store::Registry::checkFile())
        return reportRegistryProblem(*problem, termination);
    try {
        return runWindow(argc, argv, app, termination);
    } catch (const store::RegistryException &e) {
        // Damaged since the check, or in a way only a write finds.
        return reportRegistryProblem(e, termination);
    }
}

} // namespace adminqt
