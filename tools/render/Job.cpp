/*
 * Takes one input from reopening to a committed output and packs the result as lines for the two
 * standard streams, an exit status and a report entry. renderJob runs the steps in order, and each
 * can end the job early through failed or stopped. Errors travel as texts, empty meaning success.
 * The FileReport is filled in along the way, so a job that fails late still reports what was known
 * by then.
 */
#include "Job.h"

#include "Interrupt.h"
#include "Report.h"

#include "files/PendingOutput.h"

namespace
{
[[nodiscard]] juce::String describeInput (const juce::AudioFormatReader& reader)
{
    const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;
    const auto* media = dynamic_cast<const MediaReader*> (&reader);
    // Only a media file with several sound tracks names the one used, as in ", track 2 of 3".
    const auto track = media != nullptr && media->getTrack().count > 1
                         ? ", track " + juce::String (media->getTrack().number) + " of " + juce::String (media->getTrack().count)
                         : juce::String();
    return juce::String (reader.sampleRate, 0) + " Hz " + (reader.numChannels == 1 ? "mono" : "stereo")
         + ", " + juce::String (seconds, 1) + " s" + track;
}

[[nodiscard]] juce::String describeOutput (const OutputPlan& plan)
{
    return plan.standardOutput ? juce::String ("standard output") : plan.file.getFullPathName();
}

// Adds exactly one line to err, which stopped and finish rely on when they replace or clear it.
// The report gets the bare error, without program or file name.
JobResult failed (FileReport& report, const juce::String& error, int status = failure)
{
    JobResult result;
    result.status = status;
    result.err.add (programName + juce::String (": ") + describeName (report.input) + ": " + error);
    report.error = error;
    result.report = report.toVar();
    return result;
}

// A job stopped by a signal, or never started because of one: standard error says so.
JobResult stopped (const Job& job, FileReport& report, const juce::String& error, int signal)
{
    auto result = failed (report, error, signalBase + signal);
    // Standard output may already have received part of the audio, so it is called incomplete
    // rather than not written.
    const auto what = job.output.standardOutput ? juce::String ("standard output incomplete") : job.output.file.getFileName() + " not written";
    result.err.set (0, programName + juce::String (": ") + describeStop (signal) + "; " + what);
    return result;
}

[[nodiscard]] RenderOutcome render (const Job& job, const JobSettings& batch, const CheckedInput& opened, PendingOutput& pending)
{
    Renderer renderer (batch.settings, batch.request);
    // progress can be set through a const Job. The callbacks must all be in place before render is
    // called below.
    renderer.onProgress = [&job] (double fraction) { job.progress = fraction; };
    renderer.shouldStop = [] { return interruptSignal() != 0; };
    // Captures the status pointer, not the error: the text is looked up when the renderer asks,
    // after reading has begun.
    renderer.readError = [status = opened.readStatus] { return status->error; };
    renderer.onOutputLength = [&pending] (juce::int64 frames) { return pending.announceLength (frames); };
    return renderer.render (*opened.reader, *pending.getWriter());
}

// What a written file says: its warnings, the learning and the line of what was written.
JobResult written (const Job& job, const FileReport& report, const RenderOutcome& outcome,
                   const juce::AudioFormatReader& reader, bool quiet)
{
    const auto name = describeName (job.input.name);
    const auto warning = programName + juce::String (": warning: ") + name + ": ";
    JobResult result;
    result.report = report.toVar();

    // Quiet drops the warnings from the lines only; the report made above still has them.
    if (quiet)
        return result;

    for (const auto& text : report.warnings)
        result.err.add (warning + text);

    if (outcome.learning.has_value())
        result.out.add (name + ": " + TakeLearning::describe (*outcome.learning));

    result.out.add (name + " -> " + describeOutput (job.output) + " (" + describeInput (reader) + "; " + outcome.parameters + ")");

    if (outcome.clippedSamples > 0)
        result.err.add (warning + juce::String (outcome.clippedSamples) + " samples reached full scale (lower --output)");

    return result;
}

// How the render ended: stopped, failed, or written and committed.
JobResult finish (const Job& job, FileReport& report, const RenderOutcome& outcome, PendingOutput& pending,
                  const juce::AudioFormatReader& reader, bool quiet)
{
    // Comes before every way out, so that failed and stopped jobs report their outcome too.
    report.setOutcome (outcome);

    // The reader of standard output has all it wanted: a quiet stop.
    if (pending.readerClosed())
    {
        // Tested ahead of the interruption, because SIGPIPE raises the same flag and the job would
        // otherwise be reported as stopped by a signal. Clearing err keeps it quiet, while the
        // status and the report still tell.
        auto result = failed (report, "standard output closed by its reader", readerClosed);
        result.err.clear();
        return result;
    }

    if (outcome.interrupted)
    {
        const auto signal = interruptSignal();
        return stopped (job, report, describeStop (signal), signal);
    }

    // The stream knows why a write failed better than the writer, which only says it did.
    const auto writeError = outcome.writeFailed ? pending.getWriteError() : juce::String();
    // commit runs only when neither the stream nor the renderer has an error, so a failed render
    // is not committed. Its own error text then decides the outcome.
    const auto error = writeError.isNotEmpty() ? writeError : outcome.error.isNotEmpty() ? outcome.error
                                                                                         : pending.commit();

    if (error.isNotEmpty())
        return failed (report, error);

    job.progress = 1.0;
    // Set only after the commit, so a report names an output just when there is one.
    report.output = describeOutput (job.output);
    return written (job, report, outcome, reader, quiet);
}
} // namespace

JobResult renderJob (const Job& job, const JobSettings& batch, const AudioFormats& formats)
{
    FileReport report;
    report.input = job.input.name;

    // A signal between two jobs stops the batch too, and the jobs left say why: otherwise a
    // batch that stopped with no job running would end without a word.
    if (const auto signal = interruptSignal(); signal != 0)
        return stopped (job, report, "interrupted before it started", signal);

    const auto opened = reopenCheckedInput (job.input, formats, job.standardInput);

    if (opened.error.isNotEmpty())
        return failed (report, opened.error);

    const auto& reader = *opened.reader;
    // Filled in before the damage check, so an input refused by --strict is still described in the
    // report.
    report.setInput (reader);

    if (const auto& integrity = *opened.input.integrity; integrity.isDamaged())
    {
        if (batch.options.strict)
            return failed (report, "damaged: " + integrity.damage);

        report.warnings.add ("damaged: " + integrity.damage + "; rendered what is there");
    }

    // Opened only once the input has been accepted: a missing or refused input does not get as far
    // as its output.
    PendingOutput pending (job.output, formats, reader, batch.options.floatSamples);

    if (pending.getError().isNotEmpty())
        return failed (report, pending.getError());

    report.warnings.addArray (pending.getWarnings());

    const auto outcome = render (job, batch, opened, pending);
    return finish (job, report, outcome, pending, reader, batch.options.quiet);
}
