// calverin-render: de-reverberates WAV, AIFF and FLAC files with the plug-in's own
// processor, for batches and scripts.
//
// Reports (one line per learned decay and per written file) go to standard output,
// errors and the progress bar to standard error. Every input is opened and every
// output planned before the first file is processed, so a mistake in a long batch is
// reported at once and nothing is written.

#include "render/AudioFiles.h"
#include "render/CommandLine.h"
#include "render/Interrupt.h"
#include "render/ProgressBar.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"

#include "CalverinIdentity.h"

#include <iostream>

namespace
{
constexpr const char* programName = "calverin-render";

// Left unscoped so that the values convert to the plain int that fail(), renderJob() and main()
// return. A render stopped by signal 2 ends with 128 + 2 = 130.
enum ExitStatus
{
    success = 0,
    failure = 1,
    usageError = 2,
    signalBase = 128 // exit status of a render stopped by signal n: 128 + n, as shells report it
};

// Hands the status straight back, so a caller can print the message and leave with the right exit
// code in a single return statement.
int fail (const juce::String& message, int status)
{
    std::cerr << programName << ": " << message << std::endl;
    return status;
}

// The processor is needed only for the Settings section, which is generated from its parameters.
// The other options are spelled out by hand here, so a change to one of them in the parser has to
// be repeated in this text.
juce::String helpText (const CalverinProcessor& processor)
{
    juce::String text;
    text << "Usage: " << programName << " [OPTION]... INPUT...\n"
         << "Remove room reverberation from WAV, AIFF and FLAC files (mono or stereo, 8 to 384 kHz)\n"
         << "with the " << Identity::productName << " processor. The output is aligned with the input and has its length.\n"
         << "\n"
         << "Output:\n"
         << "  -o, --out PATH              output file for one input, or a folder (created if needed)\n"
         << "                              for any number of inputs; default: INPUT-dereverb.EXT\n"
         << "                              (INPUT-removed.EXT with --listen-removed) beside each input\n"
         << "  -f, --format FORMAT         wav, aiff or flac (default: from the output's extension,\n"
         << "                              else the input's format)\n"
         << "      --float                 32-bit float samples (WAV only); default 24-bit\n"
         << "      --raw                   keep the processor's latency: the output starts late by\n"
         << "                              one frame and is that much longer\n"
         << "      --listen-removed        write what is removed instead of the processed sound\n"
         << "\n"
         << "Settings (plain values, as the plug-in shows them):\n"
         << "      --state FILE            start from a state saved by the plug-in (a host's state\n"
         << "                              block, a VST3 preset, or its XML); the options below override it\n"
         << describeParameterOptions (processor)
         << "      --learn                 learn the room's decay from the first 8 s of each input,\n"
         << "                              report it, and process with it (else with --decay)\n"
         << "\n"
         << "Other:\n"
         << "  -q, --quiet                 print errors only\n"
         << "  -h, --help                  show this help and exit\n"
         << "      --version               show the version and exit\n"
         << "\n"
         << "Note: --output is the plug-in's Output gain in dB; the output file is -o.\n"
         << "\n"
         << "Exit status: 0 on success, 1 when a file cannot be read or written,\n"
         << "2 on a command-line error, 128 + the signal number when interrupted (130 for\n"
         << "Ctrl-C). A failed or interrupted render leaves no output file behind.\n"
         << "\n"
         << "Examples:\n"
         << "  " << programName << " --learn take1.wav -o take1-dry.wav\n"
         << "  " << programName << " --reduction 70 --decay 1.2 -o dry/ *.flac\n";
    return text;
}

// The decay is quoted in every outcome, because it is also the value the file was processed with
// when nothing was learned.
juce::String learnReport (const LearnOutcome& learning)
{
    const auto decay = juce::String (learning.decaySeconds, 2) + " s";

    // The states are listed without a default, so a compiler that checks switches over
    // enumerations can point here when a state is added. Those that break share the closing
    // sentence below.
    switch (learning.state)
    {
        case LearnState::learned:        return "learned decay " + decay;
        case LearnState::notEnoughAudio: return "no decay learned: not enough audio in the first 8 s; using decay " + decay;
        case LearnState::noClearTail:    return "no decay learned: no clear room tail in the first 8 s; using decay " + decay;
        case LearnState::idle:
        case LearnState::capturing:
        case LearnState::estimating:
        case LearnState::cancelled:
        case LearnState::unavailable:    break;
    }

    return "no decay learned: learning unavailable; using decay " + decay;
}

// Divides samples by rate for the length, so 441000 samples at 44100 Hz read as "10.0 s". Any
// channel count other than 1 is called stereo.
juce::String describeInput (const juce::AudioFormatReader& reader)
{
    const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;
    return juce::String (reader.sampleRate, 0) + " Hz " + (reader.numChannels == 1 ? "mono" : "stereo")
         + ", " + juce::String (seconds, 1) + " s";
}

// Holds references only: the input and the plan stay in run()'s vectors, which must outlive the
// job and must not be resized while it runs.
struct Job
{
    const InputFile& input;
    const OutputPlan& output;
};

// Takes one file from reopening to its report and returns an exit status. The output is committed
// only after a render that was neither interrupted nor in error; each earlier return leaves it
// uncommitted.
int renderJob (const Job& job, const RenderOptions& options, const RenderSettings& settings, AudioFormats& formats)
{
    const auto& name = job.input.name;
    auto opened = openInput (name, formats);

    if (opened.error.isNotEmpty())
        return fail (name + ": " + opened.error, failure);

    // The reader belongs to opened, which therefore has to stay in scope until describeInput() has
    // used the reader at the end.
    auto& reader = *opened.input.reader;
    PendingOutput pending (job.output, formats, reader, options.floatSamples);

    if (pending.getError().isNotEmpty())
        return fail (name + ": " + pending.getError(), failure);

    // The three flags are matched by position, so a swapped pair would still compile and quietly
    // change the render.
    Renderer renderer (settings, { options.learn, options.listenRemoved, options.raw });
    ProgressBar progress (name, ! options.quiet);
    // Captures progress by reference, which is sound because progress lives until after render()
    // has returned.
    renderer.onProgress = [&progress] (double fraction) { progress.update (fraction); };
    // The render finds out about a signal by asking here, so it stops at its next poll and not in
    // the middle of a write.
    renderer.shouldStop = [] { return interruptSignal() != 0; };

    const auto outcome = renderer.render (reader, *pending.getWriter());
    // Takes the bar off the terminal before any message is printed, so the two do not share a
    // line.
    progress.clear();

    // Tested before the error text, so a stopped render reports the signal's status, such as 130
    // for Ctrl-C, and not the general failure status.
    if (outcome.interrupted)
        return fail ("interrupted; " + job.output.file.getFileName() + " not written", signalBase + interruptSignal());

    if (outcome.error.isNotEmpty())
        return fail (name + ": " + outcome.error, failure);

    if (const auto error = pending.commit(); error.isNotEmpty())
        return fail (name + ": " + error, failure);

    // Returning here also silences the full-scale warning below, although that goes to standard
    // error: quiet lets only errors through.
    if (options.quiet)
        return success;

    if (outcome.learning.has_value())
        std::cout << name << ": " << learnReport (*outcome.learning) << std::endl;

    std::cout << name << " -> " << job.output.file.getFullPathName() << " (" << describeInput (reader) << "; "
              << outcome.parameters << ")" << std::endl;

    // A warning only: the file has been committed by now and the status stays success.
    if (outcome.clippedSamples > 0)
        std::cerr << programName << ": warning: " << name << ": " << outcome.clippedSamples
                  << " samples reached full scale (lower --output)" << std::endl;

    return success;
}

// Checks run from cheap to costly: the command line, the settings, the inputs, then the output
// plan. Rendering starts once all of them have passed.
int run (const juce::StringArray& arguments)
{
    // This instance renders nothing itself. It supplies the parameter IDs the parser accepts, the
    // help text, and the parameters that the settings are loaded against.
    CalverinProcessor probe;
    juce::StringArray parameterIds;

    for (auto* parameter : probe.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameterIds.add (ranged->paramID);

    const auto parsed = parseCommandLine (arguments, parameterIds);
    const auto& options = parsed.options;

    // Comes before the help and version branches, so a parse error takes precedence over both.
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

    // Option values are checked before the state file is loaded. A bad value is a usage error (2),
    // while a state that cannot be loaded counts as a file failure (1).
    if (const auto error = settings.loadParameters (options.parameterTexts, probe); error.isNotEmpty())
        return fail (error, usageError);

    if (const auto error = settings.loadState (options.stateFile, probe); error.isNotEmpty())
        return fail (error, failure);

    AudioFormats formats;
    std::vector<InputFile> inputs;

    for (const auto& path : options.inputs)
    {
        auto opened = openInput (path, formats);

        if (opened.error.isNotEmpty())
            return fail (path + ": " + opened.error, failure);

        // Reopened when its turn comes: a long batch must not hold every file open.
        opened.input.reader.reset();
        // Appended in command-line order, which the render loop relies on when it pairs inputs[i]
        // with planned.plans[i].
        inputs.push_back (std::move (opened.input));
    }

    const auto planned = planOutputs (inputs, { options.outputPath, options.format, options.floatSamples, options.listenRemoved });

    if (planned.error.isNotEmpty())
        return fail (planned.error, failure);

    // Installed only when rendering is about to begin. Until then a signal keeps its usual effect,
    // and there is no output to tidy up.
    installInterruptHandlers();

    // The first failure ends the batch. If the second of three files fails, the first output stays
    // in place and the third file is not started.
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        if (const auto status = renderJob ({ inputs[i], planned.plans[i] }, options, settings, formats); status != success)
            return status;
    }

    return success;
}
} // namespace

int main (int argc, char* argv[])
{
    // This thread becomes the message thread: the learned decay is handed over there.
    const juce::ScopedJuceInitialiser_GUI juce;
    // Skips argv[0], the program's own name, so the parser sees only options and inputs.
    return run (juce::StringArray (argv + 1, argc - 1));
}
