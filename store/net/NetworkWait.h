// A thread waiting on the network lets go of the lock of the layer above that other threads need
// meanwhile (the client's page engine), and takes it back when the answer is in. The layer that
// owns such a lock installs how, once; without it a wait lets go of nothing.
#pragma once

#include <cstdint>

namespace store {

class NetworkWait {
public:
    // Lets go of what the calling thread holds and answers how often it held it (0: not at all).
    using LetGo = uint32_t (*)();
    // Takes back what letGo let go of, as often as it was held.
    using TakeBack = void (*)(uint32_t held);

    // Installed once, before the first thread that holds the lock waits on the network.
    static void install(LetGo letGo, TakeBack takeBack);

    // Lets go for the scope's life.
    NetworkWait();
    ~NetworkWait();
    NetworkWait(const NetworkWait &) = delete;
    NetworkWait &operator=(const NetworkWait &) = delete;

    // Runs call with what was let go taken back (a call into the layer above, a progress report),
    // and lets go again afterwards, also when call throws.
    template <class Call> void holding(Call &&call) {
        const Held again(*this);
        call();
    }

private:
    struct Held {
        explicit Held(NetworkWait &wait);
        ~Held();
        NetworkWait &wait;
    };

    TakeBack takeBack_ = nullptr;
    uint32_t held_ = 0;
};

} // namespace store
