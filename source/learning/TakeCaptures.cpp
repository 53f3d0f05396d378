/*
 * Learns one decay for a whole take and puts the outcome into words. planTake() says how many
 * samples to analyse, and the caller turns those into frames. estimateTake() then runs the decay
 * estimator on each capture-long window and stores the verdict, the decays and their median in
 * TakeFindings. describeTake() reads those along with the section's times and captureSeconds,
 * which estimateTake() does not set, so the caller fills them in first.
 */
#include "TakeCaptures.h"

#include "dsp/DecayEstimator.h"
#include "parameters/ParameterRange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Captures of captureFrames records, one after the other from the first frame; the last
// one ends at the last frame so that the whole section is looked at.
[[nodiscard]] std::vector<std::size_t> captureStarts (std::size_t numFrames, std::size_t captureFrames)
{
    std::vector<std::size_t> starts;

    // captureFrames must be above zero, or start would never advance. Fewer frames than one
    // capture give no starts at all.
    for (std::size_t start = 0; start + captureFrames <= numFrames; start += captureFrames)
        starts.push_back (start);

    // With 1000 frames and captures of 300, the starts are 0, 300 and 600, and then 700, which
    // overlaps the capture before it by 200 frames.
    if (! starts.empty() && starts.back() + captureFrames < numFrames)
        starts.push_back (numFrames - captureFrames);

    return starts;
}

// Takes a copy so that sorting leaves the caller's order alone. The values must not be empty. An
// even count gives the mean of the middle two: 0.4, 0.5, 0.7 and 0.9 give 0.6.
[[nodiscard]] float median (std::vector<float> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5f * (values[middle - 1] + values[middle]);
}

[[nodiscard]] std::string number (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.*f", decimals, value);
    return text;
}

[[nodiscard]] std::string seconds (double value, int decimals)
{
    return number (value, decimals) + " s";
}

[[nodiscard]] std::string captures (int count, double captureSeconds)
{
    return std::to_string (count) + (count == 1 ? " capture of " : " captures of ") + seconds (captureSeconds, 0);
}
} // namespace

int TakeFindings::capturesWithDecay() const noexcept
{
    return (int) std::count_if (captureDecays.begin(), captureDecays.end(), [] (const auto& d) { return d.has_value(); });
}

// Empty when no capture gave a decay, so check capturesWithDecay() before dereferencing; the same
// goes for largestDecay().
std::optional<float> TakeFindings::smallestDecay() const noexcept
{
    std::optional<float> smallest;

    for (const auto& decay : captureDecays)
        if (decay.has_value() && (! smallest.has_value() || *decay < *smallest))
            smallest = decay;

    return smallest;
}

std::optional<float> TakeFindings::largestDecay() const noexcept
{
    std::optional<float> largest;

    for (const auto& decay : captureDecays)
        if (decay.has_value() && (! largest.has_value() || *decay > *largest))
            largest = decay;

    return largest;
}

TakePlan planTake (std::int64_t sectionSamples, double sampleRate, int hop, std::size_t captureFrames) noexcept
{
    TakePlan plan;
    const auto captureSamples = (std::int64_t) captureFrames * hop;
    // Whole frames rarely make exactly eight seconds: 690 frames at hop 512 are 353280 samples,
    // 8.01 s at 44100 Hz, which is rounded to 8.
    plan.captureSeconds = std::round ((double) captureSamples / sampleRate);
    const auto padded = sectionSamples < (std::int64_t) std::llround (plan.captureSeconds * sampleRate);
    // A padded section is filled up to whole frames, not to the rounded seconds. In the same
    // example, 264600 samples (6 s) are analysed as 353280, with about 2.01 s of silence.
    plan.analysedSamples = padded ? captureSamples : sectionSamples;
    plan.silenceSeconds = (double) (plan.analysedSamples - sectionSamples) / sampleRate;
    return plan;
}

bool estimateTake (TakeFindings& findings, const std::vector<BandEnergies>& frames, std::size_t captureFrames,
                   double framePeriod, const std::function<bool()>& shouldStop)
{
    // An empty shouldStop means the run cannot be stopped; calling it unchecked would throw.
    const auto stopRequested = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
    // Collected apart from the findings, so that a stopped run leaves them untouched.
    std::vector<std::optional<float>> decays;
    auto anyAudible = false;

    for (const auto first : captureStarts (frames.size(), captureFrames))
    {
        const auto estimate = estimateRoomDecay (frames.data() + first, (int) captureFrames, framePeriod, stopRequested);

        // Asked again before the estimate is used, since the estimator may have been stopped
        // partway through.
        if (stopRequested())
            return false;

        anyAudible = anyAudible || estimate.audible;
        // A capture without a tail still gets an entry, because describeTake() takes the vector's
        // size as the number of captures.
        decays.push_back (estimate.tailFound ? std::optional<float> (estimate.decaySeconds) : std::nullopt);
    }

    std::vector<float> found;

    for (const auto& decay : decays)
        if (decay.has_value())
            found.push_back (*decay);

    findings.captureDecays = std::move (decays);

    if (found.empty())
    {
        // decaySeconds keeps the value the caller gave it, which describeTake() then names as the
        // fallback. A take with no captures also ends up as notEnoughAudio.
        findings.verdict = anyAudible ? LearnVerdict::noClearTail : LearnVerdict::notEnoughAudio;
        return true;
    }

    // As LEARN writes its result into Decay: snapped to the parameter's step.
    findings.verdict = LearnVerdict::learned;
    // Snapping also clamps to the parameter's range: a median of 1.207 becomes 1.21, and one above
    // 3 becomes 3.
    findings.decaySeconds = rangeOf (ParameterTable::decay).snapToLegalValue (median (found));
    return true;
}

std::string describeTake (const TakeFindings& findings, const std::string& readError)
{
    const auto count = (int) findings.captureDecays.size();
    const auto fallback = "; using decay " + seconds (findings.decaySeconds, 2);
    // Silence is only added to a section shorter than one capture, so a padded take is worded as a
    // single capture and needs no "of" count or spread.
    const auto padded = findings.silenceSeconds > 0.0;
    const auto looked = padded ? "1 capture (" + seconds (findings.sectionSeconds, 1) + " of audio, "
                                     + seconds (findings.silenceSeconds, 1) + " of silence)"
                               : captures (count, findings.captureSeconds);

    switch (findings.verdict)
    {
        case LearnVerdict::learned:
        {
            if (padded)
                return "learned decay " + seconds (findings.decaySeconds, 2) + " from " + looked;

            auto text = "learned decay " + seconds (findings.decaySeconds, 2) + " from "
                      + std::to_string (findings.capturesWithDecay()) + " of " + looked;

            // With a single decay the spread would show the same number twice. More than one also
            // guarantees that both optionals hold a value.
            if (findings.capturesWithDecay() > 1)
                text += " (spread " + number (*findings.smallestDecay(), 2) + " to " + seconds (*findings.largestDecay(), 2) + ")";

            return text;
        }
        case LearnVerdict::sectionTooShort:
            return "no decay learned: "
                 + (findings.wholeInput ? std::string ("the input holds no audio")
                                        : "the section from " + seconds (findings.sectionStartSeconds, 1) + " holds no audio")
                 + fallback;
        case LearnVerdict::notEnoughAudio:
            return "no decay learned: not enough audio in " + looked + fallback;
        case LearnVerdict::noClearTail:
            return "no decay learned: no clear room tail in " + looked + fallback;
        // The only verdict that uses readError; no fallback decay is named here.
        case LearnVerdict::readFailed:
            return "no decay learned: " + readError;
        // Leaves the switch for the shared return below. With no default case, compilers can warn
        // when a new verdict is not handled.
        case LearnVerdict::interrupted:
            break;
    }

    return "interrupted";
}
