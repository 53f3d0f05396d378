// calverin-render: de-reverberates WAV, AIFF and FLAC files with the plug-in's own
// processor, for batches and scripts.
//
// Reports (one line per learned decay and per written file) go to standard output,
// errors, warnings and the progress bar to standard error; --report adds a JSON file for
// scripts. With "-o -" standard output carries the audio alone and every line goes to
// standard error.
// Every input is opened and every output planned before the first file is processed, so
// a mistake in a long batch is reported at once and nothing is written. Files are then
// rendered side by side (--jobs), each by its own processor on a thread of its own; the
// main thread prints what they finish and draws the batch's progress.

#include "CommandLine.h"
#include "Interrupt.h"
#include "ProgressBar.h"
#include "Report.h"

#include "files/AudioFiles.h"
#include "files/FileIntegrity.h"
#include "parameters/Limits.h"
#include "parameters/ParameterTable.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"

#include "CalverinIdentity.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <iostream>
#include <mutex>
#include <numeric>
#include <thread>

namespace
{
constexpr const char* programName = "calverin-render";

enum ExitStatus
{
    success = 0,
    failure = 1,
    usageError = 2,
    signalBase = 128,                   // exit status of a render stopped by signal n: 128 + n, as shells report it
    readerClosed = signalBase + SIGPIPE // standard output's reader left early: as if stopped by SIGPIPE
};

int fail (const juce::String& message, int status)
{
    std::cerr << programName << ": " << message << std::endl;
    return status;
}

int defaultJobs()
{
    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

juce::String helpText (const CalverinProcessor& processor)
{
    juce::String text;
    text << "Usage: " << programName << " [OPTION]... INPUT...\n"
         << "Remove room reverberation from WAV, AIFF and FLAC files (mono or stereo, " << juce::String (Limits::rateRangeInKilohertz()) << ")\n"
         << "with the " << Identity::productName << " processor. The output is aligned with the input and has its length.\n"
         << "An INPUT of - is standard input, read whole first (held in memory up to "
         << (int) (HeldInput::defaultMemoryLimit >> 20) << " MiB, beyond\n"
         << "that in a temporary file, unlinked at once).\n"
         << "\n"
         << "Output:\n"
         << "  -o, --out PATH              output file for one input, or a folder (created if needed)\n"
         << "                              for any number of inputs; default: INPUT-dereverb.EXT\n"
         << "                              (INPUT-removed.EXT with --listen-removed) beside each input\n"
         << "                              PATH - is standard output (WAV unless --format says otherwise;\n"
         << "                              every message then goes to standard error)\n"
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
         << "      --learn                 learn the room's decay from each whole input (successive\n"
         << "                              8 s captures, the median of those that find one), report\n"
         << "                              it, and process with it (else with --decay)\n"
         << "                              a take shorter than 8 s is one capture that runs on into\n"
         << "                              silence, as the plug-in hears a clip end\n"
         << "      --learn-from START[:LENGTH]\n"
         << "                              learn from LENGTH seconds (default: to the end) from START\n"
         << "                              seconds on; implies --learn\n"
         << "\n"
         << "Batches:\n"
         << "  -j, --jobs N                render N files at a time (default: one per core, here "
         << defaultJobs() << ")\n"
         << "      --report FILE           write a JSON report: one object per input with the learned\n"
         << "                              decay, the settings used, clipping and any error\n"
         << "                              and warnings\n"
         << "      --strict                a damaged input (fewer frames than its header declares, a\n"
         << "                              FLAC stream cut short or with bad frames) is an error;\n"
         << "                              without it, what is there is rendered, with a warning\n"
         << "\n"
         << "Other:\n"
         << "  -q, --quiet                 print errors only\n"
         << "  -h, --help                  show this help and exit\n"
         << "      --version               show the version and exit\n"
         << "\n"
         << "Note: --output is the plug-in's Output gain in dB; the output file is -o.\n"
         << "\n"
         << "Exit status: 0 on success, 1 when a file cannot be read or written (to its last\n"
         << "byte), 2 on a command-line error, 128 + the signal number when interrupted (130\n"
         << "for Ctrl-C). A failed or interrupted render leaves no output file behind; the\n"
         << "other files of a batch are still rendered when one fails.\n"
         << "141 (128 + SIGPIPE) when a reader of standard output or error closes it early\n"
         << "(| head): the batch stops as for Ctrl-C; with -o - nothing is printed then.\n"
         << "A damaged input gives a warning and exit status 0, or 1 with --strict.\n"
         << "\n"
         << "Examples:\n"
         << "  " << programName << " --learn take1.wav -o take1-dry.wav\n"
         << "  " << programName << " --reduction 70 --decay 1.2 -o dry/ *.flac\n"
         << "  " << programName << " --learn-from 60:30 -j 2 --report report.json -o dry/ lectures/*.wav\n"
         << "  sox take.wav -t wav - | " << programName << " --learn - -o - | flac -o dry.flac -\n";
    return text;
}

juce::String describeInput (const juce::AudioFormatReader& reader)
{
    const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;
    return juce::String (reader.sampleRate, 0) + " Hz " + (reader.numChannels == 1 ? "mono" : "stereo")
         + ", " + juce::String (seconds, 1) + " s";
}

// What one file's render leaves for the main thread to print and report.
struct JobResult
{
    int status = success;
    juce::StringArray out, err;
    juce::var report;
};

JobResult failed (FileReport& report, const juce::String& error, int status = failure)
{
    JobResult result;
    result.status = status;
    result.err.add (programName + juce::String (": ") + describeName (report.input) + ": " + error);
    report.error = error;
    result.report = report.toVar();
    return result;
}

struct Job
{
    const InputFile& input;
    const OutputPlan& output;
    std::atomic<double>& progress;
    const HeldInput* standardInput;
};

[[nodiscard]] juce::String describeOutput (const OutputPlan& plan)
{
    return plan.standardOutput ? juce::String ("standard output") : plan.file.getFullPathName();
}

// Measures what the input really holds and makes the reader read that much: a damaged
// file would otherwise read as its declared length, padded with silence. Returns an
// error text when the bytes cannot be read again for it.
juce::String trimToWhatIsThere (const juce::String& name, const HeldInput* standardInput, FileFormat format,
                                juce::AudioFormatReader& reader, Integrity& integrity)
{
    auto bytes = openBytes (name, standardInput);

    if (bytes.stream == nullptr)
        return "cannot be opened again to check that it is whole";

    integrity = checkIntegrity (*bytes.stream, format, reader, name == "-" ? InputOrigin::stream : InputOrigin::file);

    if (bytes.status->error.isNotEmpty())
        return bytes.status->error;

    reader.lengthInSamples = integrity.presentFrames;
    return {};
}

[[nodiscard]] juce::String describeStop (int signal)
{
    return signal == SIGPIPE ? juce::String ("interrupted by SIGPIPE (a reader of standard output or error left)")
                             : juce::String ("interrupted");
}

// What a job stopped by a signal, or never started because of one, says on standard error.
[[nodiscard]] juce::String stopLine (const Job& job, int signal)
{
    const auto what = job.output.standardOutput ? juce::String ("standard output incomplete") : job.output.file.getFileName() + " not written";
    return programName + juce::String (": ") + describeStop (signal) + "; " + what;
}

JobResult renderJob (const Job& job, const RenderOptions& options, const RenderRequest& request,
                     const RenderSettings& settings, AudioFormats& formats)
{
    const auto& name = job.input.name;
    FileReport report;
    report.input = name;

    // A signal between two jobs stops the batch too, and the jobs left say why: otherwise a
    // batch that stopped with no job running would end without a word.
    if (const auto signal = interruptSignal(); signal != 0)
    {
        auto result = failed (report, "interrupted before it started", signalBase + signal);
        result.err.set (0, stopLine (job, signal));
        return result;
    }

    auto opened = openInput (name, formats, job.standardInput);

    if (opened.error.isNotEmpty())
        return failed (report, opened.error);

    auto& reader = *opened.input.reader;
    Integrity integrity;

    if (const auto error = trimToWhatIsThere (name, job.standardInput, opened.input.format, reader, integrity); error.isNotEmpty())
        return failed (report, error);

    report.setInput (reader);

    if (integrity.isDamaged())
    {
        if (options.strict)
            return failed (report, "damaged: " + integrity.damage);

        report.warnings.add ("damaged: " + integrity.damage + "; rendered what is there");
    }

    PendingOutput pending (job.output, formats, reader, options.floatSamples);

    if (pending.getError().isNotEmpty())
        return failed (report, pending.getError());

    Renderer renderer (settings, request);
    renderer.onProgress = [&job] (double fraction) { job.progress = fraction; };
    renderer.shouldStop = [] { return interruptSignal() != 0; };
    renderer.readError = [status = opened.input.readStatus] { return status->error; };
    renderer.onOutputLength = [&pending] (juce::int64 frames) { return pending.announceLength (frames); };

    const auto outcome = renderer.render (reader, *pending.getWriter());
    report.setOutcome (outcome);

    // The reader of standard output has all it wanted: a quiet stop.
    if (pending.readerClosed())
    {
        auto result = failed (report, "standard output closed by its reader", readerClosed);
        result.err.clear();
        return result;
    }

    if (outcome.interrupted)
    {
        const auto signal = interruptSignal();
        auto result = failed (report, describeStop (signal), signalBase + signal);
        result.err.set (0, stopLine (job, signal));
        return result;
    }

    // The stream knows why a write failed better than the writer, which only says it did.
    const auto writeError = outcome.writeFailed ? pending.getWriteError() : juce::String();
    const auto error = writeError.isNotEmpty() ? writeError : outcome.error.isNotEmpty() ? outcome.error
                                                                                         : pending.commit();

    if (error.isNotEmpty())
        return failed (report, error);

    job.progress = 1.0;
    report.output = describeOutput (job.output);

    JobResult result;
    result.report = report.toVar();

    if (options.quiet)
        return result;

    for (const auto& warning : report.warnings)
        result.err.add (programName + juce::String (": warning: ") + describeName (name) + ": " + warning);

    if (outcome.learning.has_value())
        result.out.add (describeName (name) + ": " + TakeLearning::describe (*outcome.learning));

    result.out.add (describeName (name) + " -> " + describeOutput (job.output) + " (" + describeInput (reader) + "; "
                    + outcome.parameters + ")");

    if (outcome.clippedSamples > 0)
        result.err.add (programName + juce::String (": warning: ") + describeName (name) + ": " + juce::String (outcome.clippedSamples)
                        + " samples reached full scale (lower --output)");

    return result;
}

// Renders every file on up to jobs threads; returns the results in input order. The
// calling thread prints each file's lines as it finishes and draws the batch's progress.
std::vector<JobResult> renderAll (const std::vector<InputFile>& inputs, const std::vector<OutputPlan>& plans,
                                  const std::vector<double>& weights, const RenderOptions& options,
                                  const RenderRequest& request, const RenderSettings& settings,
                                  const HeldInput& standardInput)
{
    const auto count = inputs.size();
    std::vector<JobResult> results (count);
    std::vector<std::atomic<double>> progress (count);

    for (auto& fraction : progress)
        fraction = 0.0;
    std::atomic<size_t> next { 0 };
    std::mutex mutex;
    std::condition_variable finishedOne;
    std::deque<size_t> finished;

    const auto work = [&] {
        AudioFormats formats;

        for (auto i = next++; i < count; i = next++)
        {
            results[i] = renderJob ({ inputs[i], plans[i], progress[i], &standardInput }, options, request, settings, formats);
            const std::lock_guard<std::mutex> lock (mutex);
            finished.push_back (i);
            finishedOne.notify_one();
        }
    };

    std::vector<std::thread> workers;
    const auto jobs = (size_t) juce::jlimit (1, (int) count, options.jobs > 0 ? options.jobs : defaultJobs());

    for (size_t w = 0; w < jobs; ++w)
        workers.emplace_back (work);

    ProgressBar bar ({}, ! options.quiet);
    auto& lines = options.outputPath == "-" ? std::cerr : std::cout; // standard output may carry the audio
    const auto totalWeight = std::accumulate (weights.begin(), weights.end(), 0.0);

    for (size_t done = 0; done < count;)
    {
        std::deque<size_t> justFinished;
        {
            std::unique_lock<std::mutex> lock (mutex);
            finishedOne.wait_for (lock, std::chrono::milliseconds (100), [&] { return ! finished.empty(); });
            justFinished.swap (finished);
        }

        for (const auto i : justFinished)
        {
            bar.clear();

            for (const auto& line : results[i].out)
                lines << line << std::endl;

            for (const auto& line : results[i].err)
                std::cerr << line << std::endl;

            ++done;
        }

        auto fraction = 0.0;

        for (size_t i = 0; i < count; ++i)
            fraction += weights[i] * progress[i].load();

        bar.setLabel (juce::String (done) + " of " + juce::String (count) + (count == 1 ? " file" : " files"));
        bar.update (fraction / juce::jmax (totalWeight, 1.0));
    }

    for (auto& worker : workers)
        worker.join();

    return results;
}

// Writes the report, if one was asked for; returns an error text or an empty string.
juce::String writeReportIfAsked (const RenderOptions& options, const juce::Array<juce::var>& objects)
{
    if (options.reportFile.isEmpty())
        return {};

    return writeReport (juce::File::getCurrentWorkingDirectory().getChildFile (options.reportFile), objects);
}

// A batch refused before anything was rendered: every input is in the report, with the
// reason it was not rendered.
int refuse (const RenderOptions& options, const juce::String& message, int status, int failingInput = -1)
{
    juce::Array<juce::var> objects;

    for (int i = 0; i < options.inputs.size(); ++i)
    {
        FileReport report;
        report.input = options.inputs[i];
        report.error = i == failingInput ? message : "not rendered: " + message;
        objects.add (report.toVar());
    }

    if (const auto error = writeReportIfAsked (options, objects); error.isNotEmpty())
        std::cerr << programName << ": " << error << std::endl;

    return fail (failingInput >= 0 ? describeName (options.inputs[failingInput]) + ": " + message : message, status);
}

int run (const juce::StringArray& arguments)
{
    CalverinProcessor probe;
    juce::StringArray parameterIds;

    for (const auto* parameter : ParameterTable::all)
        parameterIds.add (parameter->id);

    const auto parsed = parseCommandLine (arguments, parameterIds);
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

    HeldInput standardInput;

    if (const auto index = options.inputs.indexOf ("-"); index >= 0)
        if (const auto error = standardInput.readAll (STDIN_FILENO); error.isNotEmpty())
            return refuse (options, error, failure, index);

    AudioFormats formats;
    std::vector<InputFile> inputs;
    std::vector<double> weights; // the batch's progress counts samples

    for (int i = 0; i < options.inputs.size(); ++i)
    {
        const auto& path = options.inputs[i];
        auto opened = openInput (path, formats, &standardInput);

        if (opened.error.isNotEmpty())
            return refuse (options, opened.error, failure, i);

        auto& reader = *opened.input.reader;

        // Lengths a header does not give (streams) are measured now; FLAC files are
        // decoded for it only then, and checked in full when their turn comes.
        Integrity integrity;

        if (opened.input.format != FileFormat::flac || reader.lengthInSamples == 0 || path == "-")
            if (const auto error = trimToWhatIsThere (path, &standardInput, opened.input.format, reader, integrity); error.isNotEmpty())
                return refuse (options, error, failure, i);

        const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;

        if (options.learnFrom.has_value() && *options.learnFrom >= seconds)
            return refuse (options, "--learn-from " + juce::String (*options.learnFrom) + " s is beyond the end (" + juce::String (seconds, 1) + " s)", usageError, i);

        weights.push_back ((double) reader.lengthInSamples);

        // Reopened when its turn comes: a long batch must not hold every file open.
        opened.input.reader.reset();
        inputs.push_back (std::move (opened.input));
    }

    const auto planned = planOutputs (inputs, { options.outputPath, options.format, options.floatSamples, options.listenRemoved });

    if (planned.error.isNotEmpty())
        return refuse (options, planned.error, failure);

    RenderRequest request;
    request.listenRemoved = options.listenRemoved;
    request.raw = options.raw;

    if (options.learn)
        request.learn = LearnSection { options.learnFrom.value_or (0.0), options.learnLength };

    installInterruptHandlers();
    const auto results = renderAll (inputs, planned.plans, weights, options, request, settings, standardInput);

    juce::Array<juce::var> objects;
    auto status = (int) success;

    for (const auto& result : results)
    {
        objects.add (result.report);

        if (result.status != success && status == success)
            status = result.status;
    }

    if (interruptSignal() != 0)
        status = signalBase + interruptSignal();

    if (const auto error = writeReportIfAsked (options, objects); error.isNotEmpty())
        return fail (error, failure);

    return status;
}
} // namespace

int main (int argc, char* argv[])
{
    // The processors expect a message thread to exist. It dispatches nothing while the
    // files render: each processor is touched only by the thread that renders it.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (juce::StringArray (argv + 1, argc - 1));
}
