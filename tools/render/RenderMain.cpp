// calverin-render: de-reverberates WAV, AIFF and FLAC files, and the sound of media files
// (MP3, M4A, Opus, video, ...), with the plug-in's own processor, for batches and scripts.
//
// Reports (one line per learned decay and per written file) go to standard output,
// errors, warnings and the progress bar to standard error; --report adds a JSON file for
// scripts. With "-o -" standard output carries the audio alone and every line goes to
// standard error.
// Every input is opened and every output planned before the first file is processed, so
// a mistake in a long batch is reported at once and nothing is written. Files are then
// rendered side by side (--jobs), each by its own processor on a thread of its own; the
// main thread prints what they finish and draws the batch's progress.

#include "Batch.h"
#include "CommandLine.h"
#include "HelpText.h"
#include "Interrupt.h"
#include "Program.h"

#include "parameters/ParameterTable.h"
#include "render/RenderSettings.h"

#include "CalverinIdentity.h"

#include <unistd.h>

#include <iostream>

namespace
{
[[nodiscard]] juce::StringArray parameterIds()
{
    juce::StringArray ids;

    for (const auto* parameter : ParameterTable::all)
        ids.add (parameter->id);

    return ids;
}

[[nodiscard]] RenderRequest requestFrom (const RenderOptions& options)
{
    RenderRequest request;
    request.listenRemoved = options.listenRemoved;
    request.raw = options.raw;

    if (options.learn)
        request.learn = LearnSection { options.learnFrom.value_or (0.0), options.learnLength };

    return request;
}

int run (const juce::StringArray& arguments)
{
    CalverinProcessor probe;
    const auto parsed = parseCommandLine (arguments, parameterIds());
    const auto& options = parsed.options;

    if (parsed.error.isNotEmpty())
        return fail (parsed.error + " (see --help)", usageError);

    if (options.showHelp)
    {
        std::cout << helpText (probe);
        return success;
    }

    if (options.showVersion)
    {
        std::cout << programName << " " << Identity::productVersion << std::endl;
        return success;
    }

    RenderSettings settings;

    if (const auto error = settings.loadParameters (options.parameterTexts, probe); error.isNotEmpty())
        return fail (error, usageError);

    if (const auto error = settings.loadState (options.stateFile, probe); error.isNotEmpty())
        return refuse (options, error, failure);

    // From here on a signal stops the batch with its report, however far it has come.
    installInterruptHandlers();
    HeldInput standardInput;
    const auto interrupted = [] { return interruptSignal() != 0; };

    if (const auto index = options.inputs.indexOf ("-"); index >= 0)
        if (const auto error = standardInput.readAll (STDIN_FILENO, HeldInput::defaultMemoryLimit, interrupted); error.isNotEmpty())
            return interrupted() ? refuseInterrupted (options) : refuse (options, error, failure, index);

    const auto plan = planBatch (options, standardInput);

    if (plan.refusal.has_value())
        return *plan.refusal;

    const auto request = requestFrom (options);
    return finishBatch (options, renderBatch (plan, { options, request, settings }, standardInput));
}
} // namespace

int main (int argc, char* argv[])
{
    // The processors expect a message thread to exist. It dispatches nothing while the
    // files render: each processor is touched only by the thread that renders it.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (juce::StringArray (argv + 1, argc - 1));
}
