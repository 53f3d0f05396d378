#include "Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace
{
volatile std::sig_atomic_t receivedSignal = 0;

void onInterrupt (int signal)
{
    receivedSignal = signal;
}
} // namespace

void installInterruptHandlers() noexcept
{
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction previous
        {
        };

        if (sigaction (signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction (signal, &action, nullptr);
    }

    // Whatever was inherited: a write into a closed pipe would otherwise either end the
    // program with its temporary files left, or go unnoticed.
    sigaction (SIGPIPE, &action, nullptr);
}

int interruptSignal() noexcept
{
    return receivedSignal;
}
