// The UI dispatcher of the Qt program: tasks become queued events of the application's main thread,
// so they run in whichever event loop is turning, a modal dialog's included.
#pragma once

#include "admin/ui/UiDispatcher.h"
#include "admin/ui/UiGate.h"

#include <QObject>

#include <atomic>

namespace adminqt {

class QtUiDispatcher : public admin::UiDispatcher {
public:
    // Made on the UI thread once the application object exists.
    QtUiDispatcher();
    ~QtUiDispatcher() override;

    void post(Task task) override;
    bool invoke(Task task) override;
    // Drops the tasks not yet run, refuses new ones and releases every waiting caller.
    void shutdown();

private:
    QObject receiver_;
    std::atomic<bool> shutDown_{false};
    admin::UiGate gate_;
};

} // namespace adminqt
