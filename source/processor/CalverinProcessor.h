#pragma once

#include "LearnSession.h"
#include "dsp/SpectralEngine.h"
#include "dsp/SpectrumSnapshot.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The plug-in instance the host drives.
//
// Threads: the host's audio thread runs processBlock; a host control thread runs
// prepare/release/reset/state; the "Calverin learning" thread (this object's Thread
// base) estimates the room decay from a finished capture; the message thread runs the
// editor and the AsyncUpdater hand-over that writes the learned Decay. Everything they
// share below is atomic, LEARN's state included (see LearnSession).
class CalverinProcessor final : public juce::AudioProcessor,
                                private juce::Thread,
                                private juce::AsyncUpdater
{
public:
    CalverinProcessor();
    ~CalverinProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The Thread base has listeners too; callers mean the processor's.
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Learning, message thread. startLearning() posts a start to the audio thread and
    // returns false when it cannot (not prepared, or the last capture is still being
    // estimated). cancelLearning() always succeeds.
    bool startLearning() noexcept;
    void cancelLearning() noexcept;

    [[nodiscard]] LearnState getLearnState() const noexcept { return learning.getState(); }
    [[nodiscard]] float getLearnProgress() const noexcept { return learning.getProgress(); }
    [[nodiscard]] float getLearnedDecay() const noexcept { return learning.getLearnedDecay(); }
    [[nodiscard]] bool isEstimatorBusy() const noexcept { return learning.isEstimatorBusy(); }
    [[nodiscard]] int getCaptureLength() const noexcept { return learning.getCaptureLength(); }
    [[nodiscard]] bool isLearningThreadRunning() const noexcept { return isThreadRunning(); }
    [[nodiscard]] const SpectralEngine& getEngine() const noexcept { return engine; }

    // Exchange with the editor (written and read as the member comments say).
    std::atomic<bool> listenRemoved { false };       // editor: held; processor: cleared
    std::atomic<bool> analysisEnabled { false };     // editor: open and wants display data
    std::atomic<bool> clipFlags[2] { false, false }; // audio: set; editor: read and clear
    SpectrumSnapshot spectrumSnapshot;               // audio: writer; editor: reader

    juce::AudioProcessorValueTreeState parameters;

private:
    // Each parameter's raw (plain) value in the tree, in table order; the tree outlives them.
    using RawValues = std::array<std::atomic<float>*, ParameterTable::count>;

    template <typename Sample>
    void processSamples (juce::AudioBuffer<Sample>& buffer, bool hostBypassed) noexcept;

    [[nodiscard]] static RawValues lookUpRawValues (const juce::AudioProcessorValueTreeState& tree);
    [[nodiscard]] EngineParameters readParameters (bool hostBypassed) const noexcept;
    void stopLearningThread();
    [[nodiscard]] juce::ValueTree completedState (const juce::ValueTree& restored) const;

    void run() override;
    void handleAsyncUpdate() override;

    SpectralEngine engine;

    RawValues rawValues {};

    // Looked up once: the framework's VST3 wrapper asks for it in every process call, and
    // the tree finds a parameter by its ID string.
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    LearnSession learning;

    double preparedSampleRate = 48000.0;
    int numChannels = 2;

    std::atomic<bool> prepared { false };
    std::atomic<bool> resetRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalverinProcessor)
};
