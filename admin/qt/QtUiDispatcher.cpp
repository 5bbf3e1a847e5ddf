// Tasks ride on QMetaObject::invokeMethod with a queued connection to an object of the UI thread;
// waiting calls go through a UI gate, which the shutdown closes.
#include "admin/qt/QtUiDispatcher.h"

#include <QMetaObject>

#include <memory>

namespace adminqt {

QtUiDispatcher::QtUiDispatcher() : gate_(*this) {}

QtUiDispatcher::~QtUiDispatcher() {
    shutdown();
}

void QtUiDispatcher::post(Task task) {
    if (shutDown_)
        return;
    QMetaObject::invokeMethod(
        &receiver_,
        [this, task = std::move(task)] {
            if (!shutDown_)
                task();
        },
        Qt::QueuedConnection);
}

bool QtUiDispatcher::invoke(Task task) {
    return gate_.call(std::move(task));
}

void QtUiDispatcher::shutdown() {
    shutDown_ = true;
    gate_.close();
}

} // namespace adminqt
