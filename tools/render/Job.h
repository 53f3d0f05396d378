#pragma once

#include "CommandLine.h"
#include "Program.h"

#include "files/CheckedInput.h"
#include "files/OutputPlanning.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"

#include <atomic>

// One input of a batch and where it goes; progress is the fraction of it rendered, for
// the batch's progress bar.
struct Job
{
    const InputFile& input;
    const OutputPlan& output;
    std::atomic<double>& progress;
    const HeldInput* standardInput;
};

// What every job of a batch renders with.
struct JobSettings
{
    const RenderOptions& options;
    const RenderRequest& request;
    const RenderSettings& settings;
};

// What one file's render leaves for the main thread to print and report.
struct JobResult
{
    int status = success;
    juce::StringArray out, err;
    juce::var report;
};

// Renders one input on the calling thread, with a processor of its own: the input is opened
// again as the batch planned it, and a damaged one is refused with --strict, else rendered
// as far as it goes with a warning. A signal before the job starts keeps it from starting.
[[nodiscard]] JobResult renderJob (const Job& job, const JobSettings& batch, const AudioFormats& formats);
