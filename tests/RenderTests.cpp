// calverin-render, run as a user runs it: a separate process in a scratch folder, judged
// by its exit status, its two output streams and the files it leaves behind.

#include "ProcessorTestHelpers.h"
#include "TestSignals.h"
#include "processor/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#ifndef CALVERIN_RENDER_BINARY
 #error "CALVERIN_RENDER_BINARY (the built calverin-render) is defined for calverin_tests by tools/CMakeLists.txt"
#endif

namespace
{
struct Audio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    int bitsPerSample = 24;
    bool floatingPoint = false;
    juce::String formatName;

    [[nodiscard]] size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

juce::AudioFormat* formatFor (const juce::File& file)
{
    static juce::WavAudioFormat wav;
    static juce::AiffAudioFormat aiff;
    static juce::FlacAudioFormat flac;

    for (juce::AudioFormat* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &aiff, (juce::AudioFormat*) &flac })
        if (format->canHandleFile (file))
            return format;

    return nullptr;
}

Audio silentAudio (double sampleRate, int numChannels, int numSamples)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
    return audio;
}

void writeAudio (const juce::File& file, const Audio& audio)
{
    auto* format = formatFor (file);
    ASSERT_NE (format, nullptr) << file.getFileName();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), audio.sampleRate,
                                                                              (unsigned) audio.channels.size(),
                                                                              audio.bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFileName();
    stream.release();

    std::vector<const float*> pointers;

    for (const auto& channel : audio.channels)
        pointers.push_back (channel.data());

    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) audio.length()));
}

Audio readAudio (const juce::File& file)
{
    Audio audio;
    auto* format = formatFor (file);

    if (format == nullptr)
        return audio;

    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return audio;

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = (int) reader->bitsPerSample;
    audio.floatingPoint = reader->usesFloatingPointData;
    audio.formatName = reader->getFormatName();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());

    return audio;
}

// Reverberant noise bursts (a room of known decay) on every channel, quantised as a
// 24-bit file would hold them.
Audio reverberantAudio (double sampleRate, int numChannels, double seconds, double rt60 = 0.9)
{
    const auto bursts = TestSignals::noiseBursts (seconds, 0.35, 1.15, sampleRate, 0.3, 81);
    const auto material = TestSignals::mix (bursts, TestSignals::roomReverb (bursts, rt60, sampleRate, -3.0, 82));
    Audio audio;
    audio.sampleRate = sampleRate;

    for (int c = 0; c < numChannels; ++c)
    {
        std::vector<float> channel;

        for (auto x : material)
            channel.push_back (static_cast<float> (std::round (x * (1 - c * 0.25) * 8388608.0) / 8388608.0));

        audio.channels.push_back (channel);
    }

    return audio;
}

struct Result
{
    int status = -1;
    juce::StringArray out, err;
};

// The processor as a host would run it on the same material, with its latency removed.
std::vector<std::vector<float>> processInProcess (const Audio& input, const std::function<void (CalverinProcessor&)>& setUp)
{
    CalverinProcessor processor;
    const auto channels = (int) input.channels.size();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setNonRealtime (true);
    setUp (processor);
    processor.prepareToPlay (input.sampleRate, 512);

    const auto latency = (size_t) processor.getLatencySamples();
    std::vector<std::vector<float>> output ((size_t) channels);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.length() + latency; start += 512)
    {
        juce::AudioBuffer<float> buffer (channels, 512);

        for (int c = 0; c < channels; ++c)
            for (size_t j = 0; j < 512; ++j)
                buffer.setSample (c, (int) j, start + j < input.length() ? input.channels[(size_t) c][start + j] : 0.0f);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
            for (size_t j = 0; j < 512; ++j)
                if (start + j >= latency && start + j < input.length() + latency)
                    output[(size_t) c].push_back (buffer.getSample (c, (int) j));
    }

    processor.releaseResources();
    return output;
}

double largestDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    if (a.size() != b.size())
        return 1.0e9;

    double largest = 0.0;

    for (size_t c = 0; c < a.size(); ++c)
    {
        if (a[c].size() != b[c].size())
            return 1.0e9;

        for (size_t i = 0; i < a[c].size(); ++i)
            largest = std::max (largest, (double) std::abs (a[c][i] - b[c][i]));
    }

    return largest;
}

class Render : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("calverin-render-test", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& path) const { return folder.getChildFile (path); }

    static juce::String quoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

    Result run (const juce::String& arguments) const
    {
        const auto command = "cd " + quoted (folder.getFullPathName()) + " && " + quoted (CALVERIN_RENDER_BINARY)
                           + " " + arguments + " > .stdout 2> .stderr";
        Result result;
        const auto status = std::system (command.toRawUTF8());
        result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out.addLines (file (".stdout").loadFileAsString().trimEnd());
        result.err.addLines (file (".stderr").loadFileAsString().trimEnd());
        result.out.removeEmptyStrings();
        result.err.removeEmptyStrings();
        file (".stdout").deleteFile();
        file (".stderr").deleteFile();
        return result;
    }

    // Every file in the folder, hidden ones included, relative to it.
    juce::StringArray listing() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (folder));

        names.sort (false);
        return names;
    }

    juce::File folder;
};

//==============================================================================
struct BadInvocation
{
    const char* name;
    const char* arguments;
    int status;
    const char* message;
};

class RenderRefuses : public Render,
                      public testing::WithParamInterface<BadInvocation>
{
};

TEST_P (RenderRefuses, WithOneLineAndNoOutput)
{
    const auto& bad = GetParam();
    writeAudio (file ("in.wav"), reverberantAudio (48000.0, 1, 0.5));
    writeAudio (file ("sub/in.wav"), reverberantAudio (48000.0, 1, 0.5));
    writeAudio (file ("six.wav"), silentAudio (48000.0, 6, 100));
    file ("notes.wav").replaceWithText ("not audio");
    const auto before = listing();

    const auto result = run (bad.arguments);

    EXPECT_EQ (result.status, bad.status);
    EXPECT_TRUE (result.out.isEmpty()) << result.out.joinIntoString ("\n");
    ASSERT_EQ (result.err.size(), 1) << result.err.joinIntoString ("\n");
    EXPECT_TRUE (result.err[0].startsWith ("calverin-render: ")) << result.err[0];
    EXPECT_TRUE (result.err[0].contains (bad.message)) << result.err[0];
    EXPECT_EQ (listing(), before);
}

INSTANTIATE_TEST_SUITE_P (
    BadInput, RenderRefuses,
    testing::Values (
        BadInvocation { "MissingFile", "missing.wav", 1, "missing.wav: no such file" },
        BadInvocation { "NotAudio", "notes.wav", 1, "notes.wav: not a WAV, AIFF or FLAC file" },
        BadInvocation { "SixChannels", "six.wav", 1, "has 6 channels" },
        BadInvocation { "UnknownParameter", "--roomsize 3 in.wav", 2, "unknown option '--roomsize'" },
        BadInvocation { "OutOfRange", "--decay 5 in.wav", 2, "--decay 5 is out of range (0.10 to 3.00)" },
        BadInvocation { "NotANumber", "--reduction=lots in.wav", 2, "invalid value 'lots' for --reduction" },
        BadInvocation { "MissingValue", "in.wav --output", 2, "option '--output' needs a value" },
        BadInvocation { "NoInput", "--learn", 2, "no input files" },
        BadInvocation { "OverwritesInput", "in.wav -o ./in.wav", 1, "would overwrite the input" },
        BadInvocation { "OverwritesInputInFolder", "sub/in.wav -o sub/", 1, "would overwrite the input" },
        BadInvocation { "SameOutputTwice", "in.wav sub/in.wav -o out", 1, "would both be written to" },
        BadInvocation { "SeveralIntoAFile", "in.wav sub/in.wav -o six.wav", 1, "output 'six.wav' is a file" },
        BadInvocation { "FloatFlac", "in.wav --float -o out.flac", 1, "32-bit float output needs WAV" },
        BadInvocation { "UnknownOutputType", "in.wav -o out.mp3", 1, "cannot tell the format of output 'out.mp3'" },
        BadInvocation { "NotAState", "--state notes.wav in.wav", 1, "state file 'notes.wav': no Calverin state" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct FormatCase
{
    const char* name;
    const char* input;
    double sampleRate;
    int channels;
    const char* arguments;
    const char* output;
    const char* outputFormat;
    int outputBits;
    bool raw;
};

class RenderFormats : public Render,
                      public testing::WithParamInterface<FormatCase>
{
};

// With Reduction at 0 the processor passes its input through, delayed by its latency:
// the output must then be the input itself, sample for sample, in the asked format.
TEST_P (RenderFormats, OutputIsTheInputAlignedOrDelayed)
{
    const auto& c = GetParam();
    writeAudio (file (c.input), reverberantAudio (c.sampleRate, c.channels, 1.5));
    const auto input = readAudio (file (c.input));

    const auto result = run (juce::String ("--reduction 0 ") + c.arguments + " " + c.input);
    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    EXPECT_TRUE (result.err.isEmpty());
    EXPECT_TRUE (result.out[0].contains ("reduction 0.0 %")) << result.out[0];

    const auto output = readAudio (file (c.output));
    EXPECT_EQ (output.formatName, c.outputFormat);
    EXPECT_EQ (output.bitsPerSample, c.outputBits);
    EXPECT_EQ (output.floatingPoint, c.outputBits == 32);
    EXPECT_EQ (output.sampleRate, c.sampleRate);

    CalverinProcessor probe;
    probe.prepareToPlay (c.sampleRate, 512);
    const auto latency = c.raw ? (size_t) probe.getLatencySamples() : 0;
    probe.releaseResources();

    auto expected = input.channels;

    for (auto& channel : expected)
        channel.insert (channel.begin(), latency, 0.0f);

    EXPECT_EQ (largestDifference (output.channels, expected), 0.0);
}

INSTANTIATE_TEST_SUITE_P (
    Formats, RenderFormats,
    testing::Values (
        FormatCase { "WavMono44k", "take.wav", 44100.0, 1, "", "take-dereverb.wav", "WAV file", 24, false },
        FormatCase { "AiffStereo96k", "take.aiff", 96000.0, 2, "-o out/", "out/take.aiff", "AIFF file", 24, false },
        FormatCase { "FlacStereo48k", "take.flac", 48000.0, 2, "-o dry.flac", "dry.flac", "FLAC file", 24, false },
        FormatCase { "FlacToFloatWav", "take.flac", 22050.0, 1, "--float --format wav", "take-dereverb.wav", "WAV file", 32, false },
        FormatCase { "RawKeepsLatency", "take.wav", 8000.0, 1, "--raw -o raw.wav", "raw.wav", "WAV file", 24, true },
        FormatCase { "RawAt192k", "take.wav", 192000.0, 2, "--raw -o raw.wav", "raw.wav", "WAV file", 24, true }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The renderer runs the plug-in's processor: its output is what a host gets from the
// same settings, whether they come from options, a saved state or both.
TEST_F (Render, SettingsFromOptionsAndStateGiveTheProcessorsOutput)
{
    const auto input = reverberantAudio (48000.0, 2, 3.0);
    writeAudio (file ("in.wav"), input);

    juce::MemoryBlock state;
    {
        CalverinProcessor saved;
        setParameter (saved, ParameterIds::reduction, 80.0f);
        setParameter (saved, ParameterIds::decay, 1.2f);
        setParameter (saved, ParameterIds::preserve, 20.0f);
        saved.getStateInformation (state);
    }
    file ("preset.bin").replaceWithData (state.getData(), state.getSize());

    // The same block as a VST3 preset carries it (after the preset's header, followed
    // by the framework's private data), and as its XML text.
    juce::MemoryOutputStream preset;
    preset << "VST3" << juce::String::repeatedString ("0", 44);
    preset.write (state.getData(), state.getSize());
    preset << "JUCEPrivateData";
    file ("preset.vstpreset").replaceWithData (preset.getData(), preset.getDataSize());
    file ("preset.xml").replaceWithText (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->toString());

    const auto expected = processInProcess (input, [] (CalverinProcessor& p)
    {
        setParameter (p, ParameterIds::reduction, 80.0f);
        setParameter (p, ParameterIds::decay, 0.9f);
        setParameter (p, ParameterIds::preserve, 20.0f);
        setParameter (p, ParameterIds::output, -3.0f);
    });

    for (const auto* arguments : { "--reduction 80 --decay 0.9 --preserve 20 --output -3",
                                   "--state preset.bin --decay=0.9 --output -3",
                                   "--decay=0.9 --output -3 --state preset.vstpreset",
                                   "--state preset.xml --decay=0.9 --output -3" })
    {
        const auto result = run (juce::String (arguments) + " --float in.wav -o out.wav");
        ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
        EXPECT_TRUE (result.out[0].contains ("reduction 80.0 %, decay 0.90 s, sensitivity 50.0 %, preserve 20.0 %, output -3.0 dB"))
            << result.out[0];
        EXPECT_LT (largestDifference (readAudio (file ("out.wav")).channels, expected), 1.0e-6) << arguments;
    }
}

TEST_F (Render, ProcessedAndRemovedAddUpToTheInput)
{
    const auto input = reverberantAudio (48000.0, 1, 3.0);
    writeAudio (file ("in.wav"), input);

    ASSERT_EQ (run ("--reduction 70 --float in.wav").status, 0);
    ASSERT_EQ (run ("--reduction 70 --float --listen-removed in.wav").status, 0);

    const auto processed = readAudio (file ("in-dereverb.wav"));
    const auto removed = readAudio (file ("in-removed.wav"));
    ASSERT_EQ (processed.length(), input.length());
    ASSERT_EQ (removed.length(), input.length());

    double removedEnergy = 0.0;

    for (size_t i = 0; i < input.length(); ++i)
    {
        EXPECT_NEAR (processed.channels[0][i] + removed.channels[0][i], input.channels[0][i], 1.0e-6) << "at " << i;
        removedEnergy += removed.channels[0][i] * removed.channels[0][i];
    }

    EXPECT_GT (removedEnergy, 1.0);
}

//==============================================================================
struct LearnCase
{
    const char* name;
    double rt60;           // 0: silence; < 0: steady noise without tails
    const char* report;
    float expectedDecay;   // the Decay the file is processed with
    float tolerance;
};

class RenderLearns : public Render,
                     public testing::WithParamInterface<LearnCase>
{
};

TEST_P (RenderLearns, ReportsTheDecayOrWhyNoneAndProcessesWithIt)
{
    const auto& c = GetParam();
    auto input = reverberantAudio (48000.0, 1, 9.0, std::max (c.rt60, 0.5));

    if (c.rt60 == 0.0)
        std::fill (input.channels[0].begin(), input.channels[0].end(), 0.0f);

    if (c.rt60 < 0.0)
    {
        const auto noise = TestSignals::whiteNoise ((int) input.length(), 0.3, 5);
        std::transform (noise.begin(), noise.end(), input.channels[0].begin(), [] (double x) { return (float) x; });
    }

    writeAudio (file ("room.wav"), input);
    const auto result = run ("--learn --decay 0.5 room.wav");

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    ASSERT_EQ (result.out.size(), 2) << result.out.joinIntoString ("\n");
    EXPECT_TRUE (result.out[0].startsWith ("room.wav: " + juce::String (c.report))) << result.out[0];

    const auto decay = result.out[1].fromFirstOccurrenceOf ("decay ", false, false).getFloatValue();
    EXPECT_NEAR (decay, c.expectedDecay, c.tolerance) << result.out[1];
    EXPECT_TRUE (result.out[0].endsWith (juce::String (decay, 2) + " s")) << result.out[0];
}

INSTANTIATE_TEST_SUITE_P (
    Learning, RenderLearns,
    testing::Values (
        LearnCase { "ReverberantRoom", 1.4, "learned decay", 1.4f, 0.2f },
        LearnCase { "Silence", 0.0, "no decay learned: not enough audio", 0.5f, 0.0f },
        LearnCase { "SteadyNoise", -1.0, "no decay learned: no clear room tail", 0.5f, 0.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (Render, SeveralInputsGoIntoOneFolderUnderTheirNames)
{
    writeAudio (file ("a/one.wav"), reverberantAudio (48000.0, 1, 0.5));
    writeAudio (file ("b/two.aiff"), reverberantAudio (44100.0, 2, 0.5));
    writeAudio (file ("three.flac"), reverberantAudio (96000.0, 2, 0.5));

    const auto result = run ("a/one.wav b/two.aiff three.flac -o dry");

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    EXPECT_EQ (result.out.size(), 3);
    EXPECT_TRUE (result.err.isEmpty());
    EXPECT_EQ (readAudio (file ("dry/one.wav")).length(), 24000u);
    EXPECT_EQ (readAudio (file ("dry/two.aiff")).length(), 22050u);
    EXPECT_EQ (readAudio (file ("dry/three.flac")).length(), 48000u);
    EXPECT_TRUE (run ("-q a/one.wav b/two.aiff three.flac -o dry").out.isEmpty()) << "quiet replaces silently";
}

// A render stopped by SIGTERM exits with 128 + 15 and leaves neither the output nor its
// temporary file; the signal is sent once the temporary file shows that writing began.
// (SIGINT would be ignored: the shell starts background jobs with it ignored.)
TEST_F (Render, AnInterruptedRenderLeavesNoFile)
{
    writeAudio (file ("long.flac"), silentAudio (48000.0, 2, 48000 * 60));

    const auto command = "cd " + quoted (folder.getFullPathName()) + " && (" + quoted (CALVERIN_RENDER_BINARY)
                       + " long.flac -o out.wav 2>/dev/null & echo $! > pid; wait $!; echo $? > status) &";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);

    const auto writing = [this]
    {
        for (const auto& name : listing())
            if (name.startsWith (".out"))
                return true;

        return false;
    };

    for (int i = 0; i < 2000 && ! writing(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ASSERT_TRUE (writing());
    ASSERT_EQ (std::system (("kill -TERM " + file ("pid").loadFileAsString().trim()).toRawUTF8()), 0);

    for (int i = 0; i < 2000 && ! file ("status").existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (file ("status").loadFileAsString().trim(), "143");
    EXPECT_EQ (listing(), (juce::StringArray { "long.flac", "pid", "status" }));
}

TEST_F (Render, HelpNamesEveryParameter)
{
    const auto result = run ("--help");

    ASSERT_EQ (result.status, 0);
    EXPECT_TRUE (result.out[0].startsWith ("Usage: calverin-render [OPTION]... INPUT..."));

    CalverinProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            EXPECT_TRUE (result.out.joinIntoString ("\n").contains ("--" + ranged->paramID + " ")) << ranged->paramID;
        }
    }
}
} // namespace
