// The deep stack the XML processors' recursive work runs on: a region of LSK_STACK_BYTES per
// thread, switched to on that same thread for the length of one call, and how much of the stack in
// use is left. Switching stacks instead of handing the work to a thread of its own costs a few
// instructions, keeps every callback on the caller's thread, and waits for no scheduler.
#include "quillcore.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__x86_64__) && defined(__linux__)
#define LSK_SWITCH 1
// lsk_switch(&save, to): pushes the callee-saved registers and the floating-point control words of
// the System V ABI, stores the stack pointer in save, and resumes what to points at by popping the
// same. A new stack is made to look like one that lsk_switch left: its return address is
// lsk_start, which calls the function in r12 with the argument in r13 and never returns.
asm(R"(
    .text
    .p2align 4
    .type lsk_switch, @function
lsk_switch:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size lsk_switch, .-lsk_switch

    .p2align 4
    .type lsk_start, @function
lsk_start:
    .cfi_startproc
    .cfi_undefined rip
    movq %r13, %rdi
    callq *%r12
    ud2
    .cfi_endproc
    .size lsk_start, .-lsk_start
)");
extern "C" void lsk_switch(void **save, void *to);
extern "C" void lsk_start();
#endif

namespace {

// The deep stack of this thread, mapped on first use and unmapped when the thread ends.
struct DeepStack {
    char *low = nullptr; // the guard page; the usable stack starts above it
    bool active = false;
    ~DeepStack() {
        if (low)
            munmap(low, LSK_STACK_BYTES);
    }
};
thread_local DeepStack deep;
// Where the thread's own stack ends, read once: on the main thread glibc reads the process's
// memory map to tell.
thread_local uintptr_t ownBottom = 0;

constexpr size_t kPage = 4096;
// The top of the deep stack that stays mapped between uses, so that a shallow run faults in no page.
constexpr size_t kKept = size_t{256} << 10;

uintptr_t frameAddress() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

#if LSK_SWITCH
struct Call {
    void (*fn)(void *);
    void *arg;
    void *caller = nullptr; // the caller's stack pointer, saved by the switch
    void *callee = nullptr; // the deep stack's, while it runs
#if defined(__SANITIZE_ADDRESS__)
    const void *callerBottom = nullptr;
    size_t callerSize = 0;
#endif
};

// Whether a run wrote below the top that stays mapped: the page just below it is no longer all
// zeros, as the system hands it out. A run that goes deeper writes its frames on the way down
// through that page (a frame that stepped over it without a write would leave what lies below
// mapped until a later run reaches the page). Reading the page while it is untouched takes no
// memory: the system maps its page of zeros for it.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize_address))
#endif
bool wentDeep() {
    const auto *words = reinterpret_cast<const uint64_t *>(deep.low + LSK_STACK_BYTES - kKept - kPage);
    uint64_t any = 0;
    for (size_t i = 0; i < kPage / sizeof(uint64_t); ++i)
        any |= words[i];
    return any != 0;
}

// The first frame on the deep stack. It never returns (it switches back instead), so it keeps no
// instrumented frame that would be left behind on the reused stack.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize_address))
#endif
void entry(void *p) {
    Call &c = *static_cast<Call *>(p);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(nullptr, &c.callerBottom, &c.callerSize);
#endif
    c.fn(c.arg);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(nullptr, c.callerBottom, c.callerSize);
#endif
    lsk_switch(&c.callee, c.caller);
    __builtin_unreachable();
}
#endif

} // namespace

extern "C" {

uintptr_t lskbottom(void) {
    if (deep.active)
        return reinterpret_cast<uintptr_t>(deep.low) + kPage;
    if (!ownBottom) {
        pthread_attr_t attr;
        void *low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &low, &size);
            pthread_attr_destroy(&attr);
        }
        // The guard page lies within what glibc reports; the reserve the guards keep covers it.
        ownBottom = low ? reinterpret_cast<uintptr_t>(low) : frameAddress() - (size_t{1} << 20);
    }
    return ownBottom;
}

size_t lskleft(void) {
    uintptr_t here = frameAddress(), low = lskbottom();
    return here > low ? here - low : 0;
}

int lskdeep(void) {
    return deep.active;
}

int lskcall(void (*fn)(void *), void *arg) {
#if LSK_SWITCH
    if (deep.active)
        return EBUSY;
    if (!deep.low) {
        void *m = mmap(nullptr, LSK_STACK_BYTES, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (m == MAP_FAILED)
            return errno;
        if (mprotect(m, kPage, PROT_NONE) != 0) {
            int err = errno;
            munmap(m, LSK_STACK_BYTES);
            return err;
        }
        deep.low = static_cast<char *>(m);
    }
    Call c{fn, arg};
    // The new stack as lsk_switch would have left it: control words, r15, r14, r13 (the argument),
    // r12 (the function), rbx, rbp, and lsk_start as the return address, at a 16-byte aligned top.
    auto *top = reinterpret_cast<uint64_t *>(deep.low + LSK_STACK_BYTES);
    uint64_t *sp = top - 8;
    uint32_t mxcsr;
    uint16_t fpucw;
    asm volatile("stmxcsr %0; fnstcw %1" : "=m"(mxcsr), "=m"(fpucw));
    sp[0] = static_cast<uint64_t>(mxcsr) | static_cast<uint64_t>(fpucw) << 32;
    sp[1] = 0;                                      // r15
    sp[2] = 0;                                      // r14
    sp[3] = reinterpret_cast<uint64_t>(&c);         // r13
    sp[4] = reinterpret_cast<uint64_t>(&entry);     // r12
    sp[5] = 0;                                      // rbx
    sp[6] = 0;                                      // rbp: ends the chain of frames
    sp[7] = reinterpret_cast<uint64_t>(&lsk_start); // return address
    deep.active = true;
#if defined(__SANITIZE_ADDRESS__)
    void *fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, deep.low + kPage, LSK_STACK_BYTES - kPage);
#endif
    lsk_switch(&c.caller, sp);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    deep.active = false;
    // What a deep run touched goes back to the system; the top stays for the next run, and a run
    // that stayed within it asks the system nothing.
    if (wentDeep())
        madvise(deep.low + kPage, LSK_STACK_BYTES - kPage - kKept, MADV_DONTNEED);
    return 0;
#else
    (void)fn;
    (void)arg;
    return ENOSYS;
#endif
}

} // extern "C"
