#pragma once

#include "CommandLine.h"
#include "Job.h"

#include "files/CheckedInput.h"
#include "files/HeldInput.h"
#include "files/OutputPlanning.h"

#include <optional>
#include <vector>

// A batch as planned before the first file is processed: every input opened, checked and
// let go again (a long batch must not hold every file open), every output planned, so that
// a mistake in a long batch is reported at once and nothing is written.
struct BatchPlan
{
    std::vector<InputFile> inputs;
    std::vector<OutputPlan> outputs; // one per input
    std::vector<double> weights;     // each input's frames: the batch's progress counts samples
    std::optional<int> refusal;      // the exit status when the batch was refused
};

// --jobs when not given: one per core.
[[nodiscard]] int defaultJobs();

// A batch refused before anything was rendered: every input is in the report, with the
// reason it was not rendered. Returns status.
int refuse (const RenderOptions& options, const juce::String& message, int status, int failingInput = -1);

// The same for a batch stopped by a signal before its first file was rendered.
int refuseInterrupted (const RenderOptions& options);

[[nodiscard]] BatchPlan planBatch (const RenderOptions& options, const HeldInput& standardInput);

// Renders every file on up to --jobs threads; returns the results in input order. The
// calling thread prints each file's lines as it finishes and draws the batch's progress.
[[nodiscard]] std::vector<JobResult> renderBatch (const BatchPlan& plan, const JobSettings& settings,
                                                  const HeldInput& standardInput);

// Writes the report, if one was asked for; returns the batch's exit status.
int finishBatch (const RenderOptions& options, const std::vector<JobResult>& results);
