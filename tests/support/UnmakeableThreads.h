// Threads the system cannot make, as under an exhausted address space: while it lives, every thread
// made without a stack size of its own (std::thread among them) is refused, because the default
// stack is made larger than any address space; threads made with a size of their own are not.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace testsupport {

class UnmakeableDefaultThreads {
public:
    UnmakeableDefaultThreads() {
        pthread_getattr_default_np(&before_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 47);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~UnmakeableDefaultThreads() {
        pthread_setattr_default_np(&before_);
        pthread_attr_destroy(&before_);
    }
    UnmakeableDefaultThreads(const UnmakeableDefaultThreads &) = delete;
    UnmakeableDefaultThreads &operator=(const UnmakeableDefaultThreads &) = delete;

private:
    pthread_attr_t before_;
};

} // namespace testsupport
