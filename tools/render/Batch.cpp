/*
 * Plans a list of inputs, renders them on several threads and sums up the outcome as a report and
 * an exit status. Planning opens and checks each input first and yields either a complete plan or
 * a refusal status whose message is already printed. Worker threads then draw file indexes from a
 * shared counter and leave their results on a board, while the calling thread does the printing.
 * One index stands for the same file in the plan's inputs, weights and outputs and in the board's
 * results and progress.
 */
#include "Batch.h"

#include "Interrupt.h"
#include "ProgressBar.h"
#include "Report.h"

#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <numeric>
#include <thread>

namespace
{
// Writes the report, if one was asked for; returns an error text or an empty string.
juce::String writeReportIfAsked (const RenderOptions& options, const juce::Array<juce::var>& objects)
{
    if (options.reportFile.isEmpty())
        return {};

    return writeReport (juce::File::getCurrentWorkingDirectory().getChildFile (options.reportFile), objects);
}

// Carries nothing but the status. Callers pass the result of refuse() or refuseInterrupted(), so
// the message and any report have been dealt with by then.
[[nodiscard]] BatchPlan refused (int status)
{
    BatchPlan plan;
    plan.refusal = status;
    return plan;
}

// What the workers leave for the thread that prints: each file's result and progress, and
// the files finished since it last looked.
struct Board
{
    // Both vectors get their full size here and must not grow: atomics cannot be moved, and
    // workers hold references to their elements.
    explicit Board (size_t count) : results (count), progress (count)
    {
        for (auto& fraction : progress)
            fraction = 0.0;
    }

    // The result is stored before the lock is taken, as each index has a single writer. Queuing
    // the index under the mutex is what publishes the result to the printing thread, so the two
    // steps must keep this order.
    void finish (size_t index, JobResult result)
    {
        results[index] = std::move (result);
        const std::lock_guard<std::mutex> lock (mutex);
        finished.push_back (index);
        finishedOne.notify_one();
    }

    // Waits at most 100 ms and may return an empty list, which lets the caller redraw the progress
    // while no file finishes. The swap empties the queue, so an index is handed out once.
    [[nodiscard]] std::deque<size_t> takeFinished()
    {
        std::deque<size_t> justFinished;
        std::unique_lock<std::mutex> lock (mutex);
        finishedOne.wait_for (lock, std::chrono::milliseconds (100), [this] { return ! finished.empty(); });
        justFinished.swap (finished);
        return justFinished;
    }

    std::vector<JobResult> results;
    std::vector<std::atomic<double>> progress;

private:
    std::mutex mutex;
    std::condition_variable finishedOne;
    std::deque<size_t> finished;
};

// Prints each file's lines as it finishes and draws the batch's progress, until every file is done.
void follow (Board& board, const BatchPlan& plan, const RenderOptions& options)
{
    const auto count = plan.inputs.size();
    ProgressBar bar ({}, ! options.quiet);
    auto& lines = options.outputPath == "-" ? std::cerr : std::cout; // standard output may carry the audio
    const auto totalWeight = std::accumulate (plan.weights.begin(), plan.weights.end(), 0.0);

    // Ends only when each index has come through finish(), so a worker must report failed and
    // interrupted files too.
    for (size_t done = 0; done < count;)
    {
        for (const auto i : board.takeFinished())
        {
            bar.clear();

            for (const auto& line : board.results[i].out)
                lines << line << std::endl;

            for (const auto& line : board.results[i].err)
                std::cerr << line << std::endl;

            ++done;
        }

        auto fraction = 0.0;

        // Weights are sample counts, so long files move the bar more. With files of 100 and 300
        // samples, done and half done, it shows (100 + 150) / 400 = 0.625.
        for (size_t i = 0; i < count; ++i)
            fraction += plan.weights[i] * board.progress[i].load();

        bar.setLabel (juce::String (done) + " of " + juce::String (count) + (count == 1 ? " file" : " files"));
        // The lower limit of 1 avoids dividing by zero when all the files are empty.
        bar.update (fraction / juce::jmax (totalWeight, 1.0));
    }
}
} // namespace

int defaultJobs()
{
    // hardware_concurrency() may return 0 when the count is unknown.
    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

// Gives each input a report entry: the failing one carries the message, the others "not rendered".
// A negative failingInput blames no single file.
int refuse (const RenderOptions& options, const juce::String& message, int status, int failingInput)
{
    juce::Array<juce::var> objects;

    for (int i = 0; i < options.inputs.size(); ++i)
    {
        FileReport report;
        report.input = options.inputs[i];
        report.error = i == failingInput ? message : "not rendered: " + message;
        objects.add (report.toVar());
    }

    // A report that cannot be written is mentioned, but the original status is still returned.
    if (const auto error = writeReportIfAsked (options, objects); error.isNotEmpty())
        std::cerr << programName << ": " << error << std::endl;

    return fail (failingInput >= 0 ? describeName (options.inputs[failingInput]) + ": " + message : message, status);
}

int refuseInterrupted (const RenderOptions& options)
{
    const auto signal = interruptSignal();
    return refuse (options, describeStop (signal) + " before anything was rendered", signalBase + signal);
}

BatchPlan planBatch (const RenderOptions& options, const HeldInput& standardInput)
{
    BatchPlan plan;
    const AudioFormats formats;

    for (int i = 0; i < options.inputs.size(); ++i)
    {
        auto opened = openCheckedInput (options.inputs[i], formats, &standardInput, Measuring::laterForFlacFiles, options.track);

        // Looked at before the open's own error, so a signal that arrives during opening is
        // reported as a stop.
        if (interruptSignal() != 0)
            return refused (refuseInterrupted (options));

        if (opened.error.isNotEmpty())
            return refused (refuse (options, opened.error, failure, i));

        const auto& reader = *opened.reader;
        const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;

        // Starting exactly at the end is refused as well: for a 10 s file, 10 fails and 9.9
        // passes.
        if (options.learnFrom.has_value() && *options.learnFrom >= seconds)
            return refused (refuse (options, "--learn-from " + juce::String (*options.learnFrom) + " s is beyond the end (" + juce::String (seconds, 1) + " s)", usageError, i));

        plan.weights.push_back ((double) reader.lengthInSamples);
        plan.inputs.push_back (std::move (opened.input)); // the reader is let go with opened
    }

    auto planned = planOutputs (plan.inputs, { options.outputPath, options.format, options.floatSamples, options.listenRemoved,
                                               options.bitRate });

    if (planned.error.isNotEmpty())
        return refused (refuse (options, planned.error, failure));

    plan.outputs = std::move (planned.plans);
    return plan;
}

std::vector<JobResult> renderBatch (const BatchPlan& plan, const JobSettings& settings, const HeldInput& standardInput)
{
    const auto count = plan.inputs.size();
    Board board (count);
    std::atomic<size_t> next { 0 };

    const auto work = [&] {
        const AudioFormats formats;

        // The atomic increment gives each index to one worker; a value of count or more ends that
        // worker.
        for (auto i = next++; i < count; i = next++)
            board.finish (i, renderJob ({ plan.inputs[i], plan.outputs[i], board.progress[i], &standardInput }, settings, formats));
    };

    std::vector<std::thread> workers;
    // No more threads than files: 8 jobs for 3 files start 3 workers. Zero jobs selects the
    // default.
    const auto jobs = (size_t) juce::jlimit (1, (int) count, settings.options.jobs > 0 ? settings.options.jobs : defaultJobs());

    for (size_t w = 0; w < jobs; ++w)
        workers.emplace_back (work);

    follow (board, plan, settings.options);

    // The workers use board and next by reference, so they must have ended before the results are
    // moved out and the locals go.
    for (auto& worker : workers)
        worker.join();

    return std::move (board.results);
}

int finishBatch (const RenderOptions& options, const std::vector<JobResult>& results)
{
    juce::Array<juce::var> objects;
    auto status = (int) success;

    for (const auto& result : results)
    {
        objects.add (result.report);

        // Keeps the first failure in input order, whichever file finished first.
        if (result.status != success && status == success)
            status = result.status;
    }

    // A signal overrides the files' statuses, and a failed report write below overrides even that.
    if (interruptSignal() != 0)
        status = signalBase + interruptSignal();

    if (const auto error = writeReportIfAsked (options, objects); error.isNotEmpty())
        return fail (error, failure);

    return status;
}
