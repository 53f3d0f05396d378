#pragma once

#include <juce_core/juce_core.h>

#include <csignal>

// Every message of calverin-render's starts with its name.
constexpr const char* programName = "calverin-render";

enum ExitStatus
{
    success = 0,
    failure = 1,
    usageError = 2,
    signalBase = 128,                   // exit status of a render stopped by signal n: 128 + n, as shells report it
    readerClosed = signalBase + SIGPIPE // standard output's reader left early: as if stopped by SIGPIPE
};

// Prints "calverin-render: message" on standard error; returns status.
int fail (const juce::String& message, int status);

// How a stop by this signal is described: "interrupted", or why SIGPIPE came.
[[nodiscard]] juce::String describeStop (int signal);
