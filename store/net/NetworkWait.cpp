// The hooks a network wait lets go and takes back through, installed by the layer above.
#include "store/net/NetworkWait.h"

#include <atomic>

namespace store {

namespace {

std::atomic<NetworkWait::LetGo> letGoHook{nullptr};
std::atomic<NetworkWait::TakeBack> takeBackHook{nullptr};

} // namespace

void NetworkWait::install(LetGo letGo, TakeBack takeBack) {
    // The way back first: a thread that sees the way out sees the way back too.
    takeBackHook.store(takeBack);
    letGoHook.store(letGo);
}

NetworkWait::NetworkWait() {
    if (const LetGo letGo = letGoHook.load()) {
        takeBack_ = takeBackHook.load();
        held_ = letGo();
    }
}

NetworkWait::~NetworkWait() {
    if (held_ && takeBack_)
        takeBack_(held_);
}

NetworkWait::Held::Held(NetworkWait &w) : wait(w) {
    if (wait.held_ && wait.takeBack_)
        wait.takeBack_(wait.held_);
}

NetworkWait::Held::~Held() {
    if (wait.held_ && wait.takeBack_)
        wait.held_ = letGoHook.load()();
}

} // namespace store
