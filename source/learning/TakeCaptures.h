#pragma once

#include "dsp/BandEnergies.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Learning a room's decay from a whole take, apart from how the take's analysis frames
// are made: the renderer makes them with the plug-in's processor, the web page with its
// engine. Plain C++ on the engine's estimator, so the web build compiles it too.

enum class LearnVerdict
{
    learned,         // at least one capture gave a decay
    sectionTooShort, // no audio at all to learn from
    notEnoughAudio,  // every capture was too quiet
    noClearTail,     // audible, but no capture found a consistent room tail
    interrupted,
    readFailed // the input could not be read
};

struct TakeFindings
{
    LearnVerdict verdict = LearnVerdict::interrupted;
    float decaySeconds = 0.0f;                       // the Decay the take is then processed with
    std::vector<std::optional<float>> captureDecays; // one per capture, empty when it gave none
    double captureSeconds = 8.0;                     // the length of one capture
    double sectionStartSeconds = 0.0;
    double sectionSeconds = 0.0; // the audio the section holds
    double silenceSeconds = 0.0; // silence after a section shorter than one capture
    bool wholeInput = true;      // the section is the whole file

    [[nodiscard]] int capturesWithDecay() const noexcept;
    [[nodiscard]] std::optional<float> smallestDecay() const noexcept;
    [[nodiscard]] std::optional<float> largestDecay() const noexcept;
};

// How much of a section is analysed. A section shorter than one capture runs on into
// silence to one capture's length, as when a clip ends in a host while the plug-in
// learns; longer sections are analysed as they are.
struct TakePlan
{
    double captureSeconds = 0.0;        // one capture, rounded to whole seconds as the texts show it
    std::int64_t analysedSamples = 0;   // the section and any silence after it
    double silenceSeconds = 0.0;
};

[[nodiscard]] TakePlan planTake (std::int64_t sectionSamples, double sampleRate, int hop, std::size_t captureFrames) noexcept;

// Cuts the frames into successive captures of captureFrames (the last one ends at the
// last frame, overlapping the one before, so that no capture holds anything but the
// take), estimates each as LEARN does, and sets the findings' verdict, capture decays
// and, when one was found, the decay: the median of the captures' decays, snapped to the
// Decay parameter's step. Returns false, with the findings unchanged, when stopped.
[[nodiscard]] bool estimateTake (TakeFindings& findings, const std::vector<BandEnergies>& frames, std::size_t captureFrames,
                                 double framePeriod, const std::function<bool()>& shouldStop);

// "learned decay 1.21 s from 5 of 6 captures of 8 s (spread 1.12 to 1.30 s)",
// "learned decay 0.52 s from 1 capture (5.9 s of audio, 2.1 s of silence)", or why
// there is none (readError for a failed read).
[[nodiscard]] std::string describeTake (const TakeFindings& findings, const std::string& readError);
