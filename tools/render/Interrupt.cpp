#include "Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace
{
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt (int)
{
    interrupted = 1;
}
} // namespace

void installInterruptHandlers() noexcept
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);
}

bool interruptRequested() noexcept
{
    return interrupted != 0;
}
