// The single-threaded apartment: the one thread on which every call into an apartment-threaded
// object arrives. Objects that must only be called there check each call against it.
#pragma once

#include "platform/com/Result.h"

#include <thread>

namespace platform::com {

class Apartment {
public:
    // The calling thread becomes the apartment's thread.
    Apartment() : thread_(std::this_thread::get_id()) {}

    bool isCurrent() const { return std::this_thread::get_id() == thread_; }
    // S_OK on the apartment's thread, RPC_E_WRONG_THREAD on any other.
    HRESULT check() const { return isCurrent() ? S_OK : RPC_E_WRONG_THREAD; }

private:
    std::thread::id thread_;
};

} // namespace platform::com
