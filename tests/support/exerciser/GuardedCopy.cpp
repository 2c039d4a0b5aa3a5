// SPDX-License-Identifier: MIT
#include "support/exerciser/GuardedCopy.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace kelvane::test {

namespace {

// A SIGBUS in a mapping access jumps back to the copy that met it, on the
// thread that met it; any other SIGBUS goes where it went before.
// Volatile: memcpy is known not to read it, so its stores around the copy
// would otherwise be dropped as dead.
thread_local sigjmp_buf* volatile tBusJump = nullptr;
thread_local void* tBusAddress = nullptr;
struct sigaction gPreviousBus {};
std::once_flag gBusHandlerOnce;

void onBus(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* jump = tBusJump) {
        tBusJump = nullptr;
        tBusAddress = info->si_addr;
        siglongjmp(*jump, 1);
    }
    if (gPreviousBus.sa_flags & SA_SIGINFO) {
        if (gPreviousBus.sa_sigaction) {
            gPreviousBus.sa_sigaction(signal, info, context);
            return;
        }
    } else if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN) {
        gPreviousBus.sa_handler(signal);
        return;
    }
    // Not a fault of ours: it stays the crash it would have been.
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

void installBusHandler()
{
    std::call_once(gBusHandlerOnce, [] {
        struct sigaction action {};
        action.sa_sigaction = onBus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPreviousBus);
    });
}

// Out of line, so that the jump lands in a frame that is still there.
__attribute__((noinline)) bool copyOrJump(void* to, const void* from, std::size_t length, void** address)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        *address = tBusAddress;
        return false;
    }
    tBusJump = &jump;
    std::memcpy(to, from, length);
    tBusJump = nullptr;
    return true;
}

}  // namespace

bool copyCatchingSigbus(void* to, const void* from, std::size_t length, void** faultAddress)
{
    installBusHandler();
    return copyOrJump(to, from, length, faultAddress);
}

}  // namespace kelvane::test
