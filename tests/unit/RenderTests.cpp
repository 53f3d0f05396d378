// calverin-render, run as a user runs it: a separate process in a scratch folder, judged
// by its exit status, its two output streams and the files it leaves behind.

#include "ProcessorTestHelpers.h"
#include "TestSignals.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#ifndef CALVERIN_RENDER_BINARY
 #error "CALVERIN_RENDER_BINARY (the built calverin-render) is defined for calverin_tests by tools/CMakeLists.txt"
#endif

namespace
{
// A whole file in memory, one vector per channel. The channels must be equally long, since
// length() looks at the first one alone. The defaults make writeAudio produce 24-bit files;
// floatingPoint and formatName are filled in by readAudio and ignored when writing.
struct Audio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    int bitsPerSample = 24;
    bool floatingPoint = false;
    juce::String formatName;

    [[nodiscard]] size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Picks the format by the file's extension, so a text file named notes.wav still gets the WAV
// format. The formats are static and stay owned here: callers must not delete the pointer, and get
// null for other extensions.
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

// The vectors are value-initialised, so the samples start as zeros without being filled.
Audio silentAudio (double sampleRate, int numChannels, int numSamples)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
    return audio;
}

// The assertions leave this function alone, not the test that called it, so after a failed write
// the test goes on and fails again where it needs the file. The path should be new:
// juce::FileOutputStream opens an existing file at its end.
void writeAudio (const juce::File& file, const Audio& audio)
{
    auto* format = formatFor (file);
    ASSERT_NE (format, nullptr) << file.getFileName();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    // The writer takes over the stream only if it is created. Until then the unique_ptr keeps it,
    // so a refused sample rate or bit depth does not leak it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), audio.sampleRate,
                                                                              (unsigned) audio.channels.size(),
                                                                              audio.bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFileName();
    // The writer exists and will delete the stream, so the unique_ptr has to let go of it or it
    // would be deleted twice.
    stream.release();

    std::vector<const float*> pointers;

    for (const auto& channel : audio.channels)
        pointers.push_back (channel.data());

    // The writer is destroyed as this function returns, which completes the header and closes the
    // file; a render started afterwards sees a finished file.
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) audio.length()));
}

// Returns an Audio without channels when the file is absent, unreadable or of another type. Its
// length() is then 0 and largestDifference reports a mismatch, so callers fail on their own checks
// instead of crashing here.
Audio readAudio (const juce::File& file)
{
    Audio audio;
    auto* format = formatFor (file);

    if (format == nullptr)
        return audio;

    // The reader takes the released stream, and the last argument has the stream deleted as well
    // when no reader can be made.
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
    // The seeds are fixed, so two calls with the same arguments give the same samples. Tests
    // depend on this when they render a file in one place and compare it with a signal made in
    // another.
    const auto bursts = TestSignals::noiseBursts (seconds, 0.35, 1.15, sampleRate, 0.3, 81);
    const auto material = TestSignals::mix (bursts, TestSignals::roomReverb (bursts, rt60, sampleRate, -3.0, 82));
    Audio audio;
    audio.sampleRate = sampleRate;

    // Channel 0 is at full level and channel 1 at 0.75 of it, so swapped or mixed channels cannot
    // pass for the right ones.
    for (int c = 0; c < numChannels; ++c)
    {
        std::vector<float> channel;

        // Rounding to multiples of 2^-23 gives values that both a 24-bit sample and a float hold
        // exactly, so writing and reading lose nothing. For instance 0.3 becomes 2516582 /
        // 8388608. Without it the comparisons with a difference of exactly 0.0 could not hold.
        for (auto x : material)
            channel.push_back (static_cast<float> (std::round (x * (1 - c * 0.25) * 8388608.0) / 8388608.0));

        audio.channels.push_back (channel);
    }

    return audio;
}

// What a run of the renderer left: its exit status, or -1 if it did not exit normally, and the
// non-blank lines of standard output and standard error.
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
    // One channel is mono and any other count is run as stereo, so callers must pass one or two
    // channels.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The layout, the offline mode and the parameters are all in place before prepareToPlay, and
    // the latency is read after it, because it may depend on them and on the sample rate.
    processor.setBusesLayout (layout);
    processor.setNonRealtime (true);
    setUp (processor);
    processor.prepareToPlay (input.sampleRate, 512);

    const auto latency = (size_t) processor.getLatencySamples();
    std::vector<std::vector<float>> output ((size_t) channels);
    juce::MidiBuffer midi;

    // Runs on past the input by the latency, feeding zeros, so that the end of the delayed signal
    // comes out. With 144000 samples and a latency of 2048 it needs 146048 samples, which is 286
    // blocks of 512.
    for (size_t start = 0; start < input.length() + latency; start += 512)
    {
        juce::AudioBuffer<float> buffer (channels, 512);

        for (int c = 0; c < channels; ++c)
            for (size_t j = 0; j < 512; ++j)
                buffer.setSample (c, (int) j, start + j < input.length() ? input.channels[(size_t) c][start + j] : 0.0f);

        processor.processBlock (buffer, midi);

        // Keeps the positions from latency up to length + latency. That drops the leading delay
        // and the surplus of the last block, so the output is exactly as long as the input and
        // lines up with it.
        for (int c = 0; c < channels; ++c)
            for (size_t j = 0; j < 512; ++j)
                if (start + j >= latency && start + j < input.length() + latency)
                    output[(size_t) c].push_back (buffer.getSample (c, (int) j));
    }

    processor.releaseResources();
    return output;
}

// The largest absolute difference over all samples. A different number of channels or a different
// length gives 1e9, which fails the upper bounds used in these tests, so a truncated output cannot
// pass by matching as far as it goes.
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

// The fixture the render tests build on: a scratch folder of its own for each test, a way to run
// the program in it, and a listing of what is there afterwards. Paths in the tests are relative to
// that folder.
class Render : public testing::Test
{
protected:
    void SetUp() override
    {
        // Unique across processes: CTest runs test cases in parallel processes, and a name
        // that is only free when looked at can be taken by two of them at once.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("calverin-render-test-" + juce::Uuid().toDashedString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& path) const { return folder.getChildFile (path); }

    // Quotes text for a POSIX shell. Inside single quotes nothing is special but the quote itself,
    // so it is closed, escaped and opened again: it's becomes 'it'\''s'.
    static juce::String quoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

    // With a file-size limit (bytes), SIGXFSZ ignored: a write beyond it fails with EFBIG,
    // as on a disk or a quota that fills up.
    Result run (const juce::String& arguments, rlim_t fileSizeLimit = RLIM_INFINITY) const
    {
        // The two streams go to hidden files in the scratch folder, because listing() includes
        // hidden files and would show them; they are read and deleted before run returns. The cd
        // makes relative arguments resolve inside the folder.
        const auto command = "cd " + quoted (folder.getFullPathName()) + " && " + quoted (CALVERIN_RENDER_BINARY)
                           + " " + arguments + " > .stdout 2> .stderr";
        Result result;
        const auto status = runShell (command, fileSizeLimit);
        // runShell's own failure value of -1 does not count as a normal exit, so it too ends up as
        // -1 here and cannot be mistaken for a status of the renderer.
        result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out.addLines (file (".stdout").loadFileAsString().trimEnd());
        result.err.addLines (file (".stderr").loadFileAsString().trimEnd());
        // Blank lines are dropped so that tests can count messages: a size of 1 means exactly one
        // line with text in it.
        result.out.removeEmptyStrings();
        result.err.removeEmptyStrings();
        file (".stdout").deleteFile();
        file (".stderr").deleteFile();
        return result;
    }

    // Runs a command under /bin/sh with a limit on the size of the files it writes, and returns
    // the raw wait status, to be read with WIFEXITED and WEXITSTATUS. The limit is set in the
    // child alone, so the test process keeps its own.
    static int runShell (const juce::String& command, rlim_t fileSizeLimit)
    {
        // Nothing that allocates after fork(): other threads may hold the allocator's lock.
        const auto* commandText = command.toRawUTF8();
        const rlimit limit { fileSizeLimit, fileSizeLimit };
        const auto pid = fork();

        if (pid == 0)
        {
            // An ignored signal stays ignored across exec, so the shell and the renderer inherit
            // this. With the default action the signal would kill the renderer before it could
            // report the failed write.
            std::signal (SIGXFSZ, SIG_IGN);

            if (setrlimit (RLIMIT_FSIZE, &limit) == 0)
                execl ("/bin/sh", "sh", "-c", commandText, (char*) nullptr);

            // Reached when the limit cannot be set or the shell cannot be started. _exit skips the
            // exit handlers and stdio buffers copied from the test process, which would otherwise
            // run or be written a second time.
            _exit (127);
        }

        int status = -1;

        // A failed fork returns before waitpid is reached, because waiting for pid -1 would
        // collect some other child.
        if (pid < 0 || waitpid (pid, &status, 0) != pid)
            return -1;

        return status;
    }

    // Every file in the folder, hidden ones included, relative to it.
    juce::StringArray listing() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (folder));

        // Directory order is not defined, so the names are sorted, with case taken into account.
        // Expected listings in the tests have to be written in that order.
        names.sort (false);
        return names;
    }

    // Made in SetUp and removed with its contents in TearDown, so a test need not clean up after
    // itself.
    juce::File folder;
};

//==============================================================================
struct BadInvocation
{
    // Becomes the last part of the test's name, for which GoogleTest accepts letters, digits and
    // underscores.
    const char* name;
    const char* arguments;
    // In the cases below this is 2 for a fault in the options or their values and 1 for a fault in
    // the files or the output they lead to.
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
    file ("cut.xml").replaceWithText (R"(<CalverinState><PARAM id="output" value="&#x)");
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
        BadInvocation { "UnknownOutputType", "in.wav -o out.xyz", 1, "cannot tell the format of output 'out.xyz' (use .wav, .aiff, .flac, .mp3" },
        BadInvocation { "NotAState", "--state notes.wav in.wav", 1, "state file 'notes.wav': no Calverin state" },
        BadInvocation { "StateCutInAReference", "--state cut.xml in.wav", 1, "state file 'cut.xml': no Calverin state" },
        BadInvocation { "LearnFromMalformed", "--learn-from 3:x in.wav", 2, "invalid value '3:x' for --learn-from" },
        BadInvocation { "LearnFromNegative", "--learn-from -1 in.wav", 2, "the start must not be negative" },
        BadInvocation { "LearnFromNoLength", "--learn-from 0:0 in.wav", 2, "the length must be more than 0 s" },
        BadInvocation { "LearnFromBeyondTheEnd", "--learn-from 2 in.wav", 2, "in.wav: --learn-from 2 s is beyond the end (0.5 s)" },
        BadInvocation { "NoJobs", "-j 0 in.wav", 2, "invalid value '0' for --jobs" }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

//==============================================================================
struct FormatCase
{
    const char* name;
    // Its extension decides the format the input is written in, through formatFor.
    const char* input;
    double sampleRate;
    int channels;
    const char* arguments;
    // Where the output is expected. Without -o this is the input's name with -dereverb added and
    // the extension of the output format.
    const char* output;
    const char* outputFormat;
    // 32 stands for floating point here: the test expects a float file exactly when this is 32.
    int outputBits;
    // True when the arguments contain --raw, so that the output is expected to keep the
    // processor's delay.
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
    // The expected samples are read back from the file instead of taken from the generator, so
    // input and output pass through the same reader and the same conversion to float.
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

    // A processor of the test's own tells how long the delay is at this sample rate. The value is
    // asked for after prepareToPlay, which is where the sample rate becomes known to it.
    CalverinProcessor probe;
    probe.prepareToPlay (c.sampleRate, 512);
    const auto latency = c.raw ? (size_t) probe.getLatencySamples() : 0;
    probe.releaseResources();

    auto expected = input.channels;

    // For a raw render the input is expected after that many zeros, so the output is longer than
    // the input by the latency. In the other cases the latency is 0 and nothing is inserted.
    for (auto& channel : expected)
        channel.insert (channel.begin(), latency, 0.0f);

    // Exactly zero is possible because a float holds a 24-bit sample without rounding, so neither
    // the 24-bit formats nor the float file change a value.
    EXPECT_EQ (largestDifference (output.channels, expected), 0.0);
}

// Beyond the formats, the rows vary how the output is named: no -o, a folder given by its final
// slash, a file, and --format changing the extension. The two raw rows use 8 kHz and 192 kHz, so a
// latency fixed for one sample rate would not pass both.
INSTANTIATE_TEST_SUITE_P (
    Formats, RenderFormats,
    testing::Values (
        FormatCase { "WavMono44k", "take.wav", 44100.0, 1, "", "take-dereverb.wav", "WAV file", 24, false },
        FormatCase { "AiffStereo96k", "take.aiff", 96000.0, 2, "-o out/", "out/take.aiff", "AIFF file", 24, false },
        FormatCase { "FlacStereo48k", "take.flac", 48000.0, 2, "-o dry.flac", "dry.flac", "FLAC file", 24, false },
        FormatCase { "FlacToFloatWav", "take.flac", 22050.0, 1, "--float --format wav", "take-dereverb.wav", "WAV file", 32, false },
        FormatCase { "RawKeepsLatency", "take.wav", 8000.0, 1, "--raw -o raw.wav", "raw.wav", "WAV file", 24, true },
        FormatCase { "RawAt192k", "take.wav", 192000.0, 2, "--raw -o raw.wav", "raw.wav", "WAV file", 24, true }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

//==============================================================================
// The renderer runs the plug-in's processor: its output is what a host gets from the
// same settings, whether they come from options, a saved state or both.
TEST_F (Render, SettingsFromOptionsAndStateGiveTheProcessorsOutput)
{
    const auto input = reverberantAudio (48000.0, 2, 3.0);
    writeAudio (file ("in.wav"), input);

    juce::MemoryBlock state;
    {
        // The saved decay of 1.2 differs on purpose from the 0.9 given on the command line, so a
        // render that let the state win over the option would miss both the report and the
        // samples.
        CalverinProcessor saved;
        setParameter (saved, ParameterTable::reduction.id, 80.0f);
        setParameter (saved, ParameterTable::decay.id, 1.2f);
        setParameter (saved, ParameterTable::preserve.id, 20.0f);
        saved.getStateInformation (state);
    }
    file ("preset.bin").replaceWithData (state.getData(), state.getSize());

    // The same block as a VST3 preset carries it (after the preset's header, followed
    // by the framework's private data), and as its XML text.
    juce::MemoryOutputStream preset;
    // Four letters and 44 filler characters put the state at byte 48, so the renderer has to find
    // it inside the file and not at its start.
    preset << "VST3" << juce::String::repeatedString ("0", 44);
    preset.write (state.getData(), state.getSize());
    preset << "JUCEPrivateData";
    file ("preset.vstpreset").replaceWithData (preset.getData(), preset.getDataSize());
    file ("preset.xml").replaceWithText (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->toString());

    // Reduction, decay and preserve match the saved state with the decay replaced, and output is
    // set by option alone. Sensitivity is left at its default, which the printed line shows as 50.
    const auto expected = processInProcess (input, [] (CalverinProcessor& p) {
        setParameter (p, ParameterTable::reduction.id, 80.0f);
        setParameter (p, ParameterTable::decay.id, 0.9f);
        setParameter (p, ParameterTable::preserve.id, 20.0f);
        setParameter (p, ParameterTable::output.id, -3.0f);
    });

    // The first row uses options alone; the others take a different form of the state file each.
    // In the third row the options come before --state and must still win, so their order on the
    // command line does not matter.
    for (const auto* arguments : { "--reduction 80 --decay 0.9 --preserve 20 --output -3",
                                   "--state preset.bin --decay=0.9 --output -3",
                                   "--decay=0.9 --output -3 --state preset.vstpreset",
                                   "--state preset.xml --decay=0.9 --output -3" })
    {
        // A float file keeps the processor's values without rounding or clipping them to full
        // scale. Each pass replaces out.wav, so the status has to be asserted before the file is
        // read, or a failed run would be judged by the previous output.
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

    // The two runs need no -o because their default names differ: in-dereverb.wav for the
    // processed signal and in-removed.wav for what was taken out.
    ASSERT_EQ (run ("--reduction 70 --float in.wav").status, 0);
    ASSERT_EQ (run ("--reduction 70 --float --listen-removed in.wav").status, 0);

    const auto processed = readAudio (file ("in-dereverb.wav"));
    const auto removed = readAudio (file ("in-removed.wav"));
    // Both lengths are asserted first, since the loop indexes the two outputs by the input's
    // length.
    ASSERT_EQ (processed.length(), input.length());
    ASSERT_EQ (removed.length(), input.length());

    double removedEnergy = 0.0;

    for (size_t i = 0; i < input.length(); ++i)
    {
        EXPECT_NEAR (processed.channels[0][i] + removed.channels[0][i], input.channels[0][i], 1.0e-6) << "at " << i;
        removedEnergy += removed.channels[0][i] * removed.channels[0][i];
    }

    // Without this the test would pass for a processor that removes nothing: silence added to the
    // unchanged input is also the input.
    EXPECT_GT (removedEnergy, 1.0);
}

//==============================================================================
struct LearnCase
{
    const char* name;
    double rt60; // 0: silence; < 0: steady noise without tails
    // The start of the learning line after the file's name: the result, or the reason why there is
    // none.
    const char* report;
    // For a take from which nothing is learned this is 0.5, the value the test passes with
    // --decay.
    float expectedDecay; // the Decay the file is processed with
    float tolerance;
};

class RenderLearns : public Render,
                     public testing::WithParamInterface<LearnCase>
{
};

TEST_P (RenderLearns, ReportsTheDecayOrWhyNoneAndProcessesWithIt)
{
    const auto& c = GetParam();
    // The cases with 0 and -1 have no room, so the decay is raised to 0.5 to give the generator a
    // usable value. Its samples are then overwritten, and what remains of it is the length and the
    // sample rate.
    auto input = reverberantAudio (48000.0, 1, 9.0, std::max (c.rt60, 0.5));

    if (c.rt60 == 0.0)
        std::fill (input.channels[0].begin(), input.channels[0].end(), 0.0f);

    if (c.rt60 < 0.0)
    {
        // The noise is made as long as the take it replaces, so transform fills the channel from
        // end to end.
        const auto noise = TestSignals::whiteNoise ((int) input.length(), 0.3, 5);
        std::transform (noise.begin(), noise.end(), input.channels[0].begin(), [] (double x) { return (float) x; });
    }

    writeAudio (file ("room.wav"), input);
    const auto result = run ("--learn --decay 0.5 room.wav");

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    // One line for the learning and one for the render, in that order. Both are indexed below,
    // hence the assertion.
    ASSERT_EQ (result.out.size(), 2) << result.out.joinIntoString ("\n");
    EXPECT_TRUE (result.out[0].startsWith ("room.wav: " + juce::String (c.report))) << result.out[0];

    // Takes the text after the first "decay " and reads the number at its start: from "decay 1.42
    // s" it gets 1.42 and stops at the space. This is the decay the render reports using.
    const auto decay = result.out[1].fromFirstOccurrenceOf ("decay ", false, false).getFloatValue();
    EXPECT_NEAR (decay, c.expectedDecay, c.tolerance) << result.out[1];
    // Formats that number with two decimals again and looks for it in the learning line, so the
    // value announced and the value used cannot drift apart.
    EXPECT_TRUE (result.out[0].contains ("decay " + juce::String (decay, 2) + " s")) << result.out[0];
}

// The ranges differ in kind: the room has to come within 0.2 s of its 1.4 s, while silence and
// steady noise have to leave the given 0.5 s untouched and each name its own reason.
INSTANTIATE_TEST_SUITE_P (
    Learning, RenderLearns,
    testing::Values (
        LearnCase { "ReverberantRoom", 1.4, "learned decay", 1.4f, 0.2f },
        LearnCase { "Silence", 0.0, "no decay learned: not enough audio", 0.5f, 0.0f },
        LearnCase { "SteadyNoise", -1.0, "no decay learned: no clear room tail", 0.5f, 0.0f }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

// Steady sound for the first 9 s (no exposed tail anywhere in them), then a reverberant
// passage: the plug-in's one capture of the first 8 s finds no room, the whole take does.
Audio steadyThenReverberant (double rt60)
{
    // Ten seconds of reverberant material behind nine of noise make a take of 19 s. The sample
    // rate is 48000 in both parts, and the 9 * 48000 below depends on that.
    auto take = reverberantAudio (48000.0, 1, 10.0, rt60);
    const auto steady = TestSignals::whiteNoise (9 * 48000, 0.2, 7);
    auto& samples = take.channels[0];
    // Makes room at the front with zeros and then writes the noise over them, which leaves the
    // reverberant part as it was, starting at sample 432000.
    samples.insert (samples.begin(), steady.size(), 0.0f);
    std::transform (steady.begin(), steady.end(), samples.begin(), [] (double x) { return (float) x; });
    return take;
}

struct SectionCase
{
    const char* name;
    // The whole command line after --decay 0.5, including the name of the input, because the cases
    // do not all read the same file.
    const char* arguments;
    const char* report; // the start of the learning line
    // The decay the render uses: the room's, or the 0.5 given on the command line when the section
    // yields nothing.
    float expectedDecay;
    float tolerance;
};

class RenderLearnsFromTheTake : public Render,
                                public testing::WithParamInterface<SectionCase>
{
};

TEST_P (RenderLearnsFromTheTake, AsAskedAndSaysWhatItFound)
{
    const auto& c = GetParam();
    // Both files are written for every case, though a case reads one of them. short.wav lasts 3.2
    // s, less than one capture, and has the generator's default decay of 0.9 s.
    writeAudio (file ("take.wav"), steadyThenReverberant (1.2));
    writeAudio (file ("short.wav"), reverberantAudio (48000.0, 1, 3.2));

    const auto result = run (juce::String ("--decay 0.5 ") + c.arguments);

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    ASSERT_EQ (result.out.size(), 2) << result.out.joinIntoString ("\n");
    // Searched for anywhere in the line, because one case checks its end and the others its
    // beginning.
    EXPECT_TRUE (result.out[0].contains (c.report)) << result.out[0];

    const auto decay = result.out[1].fromFirstOccurrenceOf ("decay ", false, false).getFloatValue();
    EXPECT_NEAR (decay, c.expectedDecay, c.tolerance) << result.out[1];
}

// A section is a start with an optional length in seconds. 0:8 covers noise alone, 9.5 runs from
// inside the reverberant part to the end, and 12:5 takes 5 s and is filled up with 3 s of silence
// to make a capture of 8 s. The two cases with 12:5 run the same command and check different parts
// of its line.
INSTANTIATE_TEST_SUITE_P (
    Sections, RenderLearnsFromTheTake,
    testing::Values (
        SectionCase { "WholeTake", "--learn take.wav", "take.wav: learned decay 1.", 1.2f, 0.15f },
        SectionCase { "FirstCaptureOnly", "--learn-from 0:8 take.wav",
                      "take.wav: no decay learned: no clear room tail in 1 capture of 8 s; using decay 0.50 s", 0.5f, 0.0f },
        SectionCase { "FromTheReverberantPart", "--learn-from 9.5 take.wav", "take.wav: learned decay 1.", 1.2f, 0.15f },
        SectionCase { "ShortSectionRunsOnIntoSilence", "--learn-from 12:5 take.wav",
                      "take.wav: learned decay 1.", 1.2f, 0.2f },
        SectionCase { "ShortSectionSaysSo", "--learn-from 12:5 take.wav",
                      " from 1 capture (5.0 s of audio, 3.0 s of silence)", 1.2f, 0.2f },
        SectionCase { "ShortInputRunsOnIntoSilence", "--learn short.wav",
                      "short.wav: learned decay 0.", 0.9f, 0.2f }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

TEST_F (Render, WholeTakeLearningCombinesItsCaptures)
{
    // Three captures of 8 s come to 24 s, more than the 20 s of this take, so they cannot lie side
    // by side within it. The count in the report therefore pins how a take is divided as well as
    // what is learned.
    writeAudio (file ("take.wav"), reverberantAudio (48000.0, 1, 20.0, 0.9));

    const auto result = run ("--learn take.wav");

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    EXPECT_TRUE (result.out[0].startsWith ("take.wav: learned decay ")) << result.out[0];
    EXPECT_TRUE (result.out[0].contains (" s from 3 of 3 captures of 8 s (spread ")) << result.out[0];
    // The decay is read from the combined result, not from a single capture, and has to come
    // within 0.15 s of the room's 0.9 s.
    EXPECT_NEAR (result.out[0].fromFirstOccurrenceOf ("learned decay ", false, false).getFloatValue(), 0.9f, 0.15f);
}

//==============================================================================
TEST_F (Render, SeveralInputsGoIntoOneFolderUnderTheirNames)
{
    // Three formats, sample rates and folders. writeAudio makes the folders a and b on the way.
    writeAudio (file ("a/one.wav"), reverberantAudio (48000.0, 1, 0.5));
    writeAudio (file ("b/two.aiff"), reverberantAudio (44100.0, 2, 0.5));
    writeAudio (file ("three.flac"), reverberantAudio (96000.0, 2, 0.5));

    // The folder dry does not exist yet and has no final slash; with several inputs the output is
    // taken as a folder and created.
    const auto result = run ("a/one.wav b/two.aiff three.flac -o dry");

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    EXPECT_EQ (result.out.size(), 3);
    EXPECT_TRUE (result.err.isEmpty());
    // Half a second at 48000, 44100 and 96000 Hz. The lengths show that no file was resampled to
    // the rate of its neighbour.
    EXPECT_EQ (readAudio (file ("dry/one.wav")).length(), 24000u);
    EXPECT_EQ (readAudio (file ("dry/two.aiff")).length(), 22050u);
    EXPECT_EQ (readAudio (file ("dry/three.flac")).length(), 48000u);
    // The second run finds its outputs already there and replaces them without asking or printing
    // a line.
    EXPECT_TRUE (run ("-q a/one.wav b/two.aiff three.flac -o dry").out.isEmpty()) << "quiet replaces silently";
}

// A render stopped by SIGTERM exits with 128 + 15 and leaves neither the output nor its
// temporary file; the signal is sent once the temporary file shows that writing began.
// (SIGINT would be ignored: the shell starts background jobs with it ignored.)
TEST_F (Render, AnInterruptedRenderLeavesNoFile)
{
    // A minute of silence is slow enough to render that the signal can arrive while the output is
    // still being written.
    writeAudio (file ("long.flac"), silentAudio (48000.0, 2, 48000 * 60));

    // The inner & lets the shell note the renderer's process number, and wait then collects its
    // exit status for the status file. The outer & puts the whole group in the background, so
    // std::system returns while the render runs.
    const auto command = "cd " + quoted (folder.getFullPathName()) + " && (" + quoted (CALVERIN_RENDER_BINARY)
                       + " long.flac -o out.wav 2>/dev/null & echo $! > pid; wait $!; echo $? > status) &";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);

    // The temporary file is named after the output with a dot in front, so a name starting with
    // .out shows that writing has begun.
    const auto writing = [this] {
        for (const auto& name : listing())
            if (name.startsWith (".out"))
                return true;

        return false;
    };

    // Polls every 5 ms for about 10 s at most. The loop also ends when time runs out, so the
    // condition is asserted again after it.
    for (int i = 0; i < 2000 && ! writing(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ASSERT_TRUE (writing());
    ASSERT_EQ (std::system (("kill -TERM " + file ("pid").loadFileAsString().trim()).toRawUTF8()), 0);

    for (int i = 0; i < 2000 && ! file ("status").existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // The shell creates the status file when it opens the redirection, before echo has written to
    // it. The pause lets the number arrive, since an empty file would fail the comparison.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (file ("status").loadFileAsString().trim(), "143");
    // The listing includes hidden files, so a temporary file left behind would show up here as
    // well as an output.
    EXPECT_EQ (listing(), (juce::StringArray { "long.flac", "pid", "status" }));
}

// Files rendered side by side come out exactly as they do one after the other.
TEST_F (Render, ParallelJobsWriteTheSameBytesAsOneJob)
{
    // The files differ in length, sample rate, channels and room, so with four jobs they are
    // likely to finish in another order than they started, and settings learned for one file would
    // be wrong for another.
    writeAudio (file ("a.wav"), reverberantAudio (48000.0, 2, 9.0, 0.8));
    writeAudio (file ("b.flac"), reverberantAudio (44100.0, 1, 2.0));
    writeAudio (file ("c.aiff"), reverberantAudio (96000.0, 2, 1.5));
    writeAudio (file ("d.wav"), reverberantAudio (22050.0, 1, 3.0, 1.5));
    const juce::StringArray names { "a.wav", "b.flac", "c.aiff", "d.wav" };

    const auto serial = run ("--learn --reduction 80 -j 1 -o serial a.wav b.flac c.aiff d.wav");
    // The same command but for the number of jobs and the output folder, so a difference in the
    // bytes can come from nothing else on the command line.
    const auto parallel = run ("--learn --reduction 80 -j 4 -o parallel a.wav b.flac c.aiff d.wav");

    ASSERT_EQ (serial.status, 0) << serial.err.joinIntoString ("\n");
    ASSERT_EQ (parallel.status, 0) << parallel.err.joinIntoString ("\n");
    // Only the number of lines is compared, because the lines name different output folders.
    EXPECT_EQ (parallel.out.size(), serial.out.size());

    for (const auto& name : names)
    {
        juce::MemoryBlock one, side;
        ASSERT_TRUE (file ("serial/" + name).loadFileAsData (one)) << name;
        ASSERT_TRUE (file ("parallel/" + name).loadFileAsData (side)) << name;
        // Guards against two files that are equal because both are empty or hold little more than
        // a header.
        EXPECT_GT (one.getSize(), 1000u);
        // Compares whole files, headers included, not decoded samples.
        EXPECT_TRUE (one == side) << name;
    }
}

// Renders started side by side, as GNU parallel or a batch script starts them, make the
// same new folders for their outputs and reports at once: none of them may fail for it.
TEST_F (Render, ProcessesSideBySideMakeTheSameNewFolders)
{
    writeAudio (file ("take.wav"), reverberantAudio (16000.0, 1, 0.3));
    const auto renderer = quoted (CALVERIN_RENDER_BINARY);
    const auto script = "cd " + quoted (folder.getFullPathName()) + " && failed=0; for round in 1 2 3 4 5 6 7 8 9 10; do pids=; "
                        "for job in 1 2 3 4 5 6 7 8; do " + renderer + " -q take.wav -o $round/dry/new/$job.wav "
                        "--report $round/reports/new/$job.json 2>> errors.txt & pids=\"$pids $!\"; done; "
                        "for pid in $pids; do wait $pid || failed=1; done; done; exit $failed";

    EXPECT_EQ (runShell (script, RLIM_INFINITY), 0) << file ("errors.txt").loadFileAsString();
    EXPECT_TRUE (file ("10/dry/new/8.wav").existsAsFile());
    EXPECT_TRUE (file ("10/reports/new/8.json").existsAsFile());
}

// The report names every input, what was learned, the settings used and what went
// wrong; a file that fails does not stop the others, and the exit status says so.
TEST_F (Render, ReportDescribesEveryInputEvenWhenOneFails)
{
    // One file longer than a capture, one shorter and one whose output cannot be put in place, so
    // the report has to describe success, learning with added silence and failure side by side.
    writeAudio (file ("room.wav"), reverberantAudio (48000.0, 1, 9.0, 1.4));
    writeAudio (file ("short.wav"), reverberantAudio (44100.0, 2, 3.0));
    writeAudio (file ("stuck.wav"), reverberantAudio (48000.0, 1, 1.0));
    ASSERT_TRUE (file ("out/stuck.wav").createDirectory()); // the finished file cannot take its place

    // The folder for the report does not exist beforehand. The --decay 0.5 is there to be replaced
    // by what is learned, which the settings in the report have to show.
    const auto result = run ("--learn --reduction 70 --decay 0.5 --output -2 --report reports/batch.json "
                             "room.wav short.wav stuck.wav -o out");

    // One failure is enough for status 1, although the other two outputs are written.
    EXPECT_EQ (result.status, 1);
    EXPECT_TRUE (result.err.joinIntoString ("\n").contains ("stuck.wav: cannot move the finished file")) << result.err.joinIntoString ("\n");

    const auto report = juce::JSON::parse (file ("reports/batch.json"));
    // The report is an array with one entry per input, in the order of the command line, which is
    // what the indices below depend on.
    ASSERT_TRUE (report.isArray()) << file ("reports/batch.json").loadFileAsString();
    ASSERT_EQ (report.size(), 3);

    const auto& room = report[0];
    EXPECT_EQ (room["input"].toString(), "room.wav");
    // The input is reported as it was typed, the output as a full path.
    EXPECT_EQ (room["output"].toString(), file ("out/room.wav").getFullPathName());
    EXPECT_NEAR ((double) room["learnedDecay"], 1.4, 0.2);
    EXPECT_TRUE (room["learnResult"].toString().startsWith ("learned decay ")) << room["learnResult"].toString();
    EXPECT_EQ ((int) room["learnCaptures"], 2);
    EXPECT_GE ((int) room["learnCapturesWithDecay"], 1);
    EXPECT_EQ (room["learnCaptureDecays"].size(), 2);
    // Compares the two numbers in full, not rounded, so the settings must carry the learned decay
    // itself and not the 0.5 from the command line or a value with two decimals.
    EXPECT_DOUBLE_EQ ((double) room["settings"]["decay"], (double) room["learnedDecay"]);
    EXPECT_DOUBLE_EQ ((double) room["settings"]["reduction"], 70.0);
    EXPECT_DOUBLE_EQ ((double) room["settings"]["sensitivity"], 50.0);
    EXPECT_DOUBLE_EQ ((double) room["settings"]["output"], -2.0);
    // Asks for a JSON boolean before reading it, because a number would also convert to false on
    // the next line.
    EXPECT_TRUE (room["settings"]["bypass"].isBool());
    EXPECT_FALSE ((bool) room["settings"]["bypass"]);
    EXPECT_EQ ((int) room["latencySamples"], 2048);
    EXPECT_DOUBLE_EQ ((double) room["durationSeconds"], 9.0);
    EXPECT_EQ ((int) room["clippedSamples"], 0);
    // A missing or null entry reads as void, so success is the absence of an error and not an
    // empty text.
    EXPECT_TRUE (room["error"].isVoid());

    // Shorter than one capture: learned from the take followed by silence.
    const auto& shortTake = report[1];
    EXPECT_NEAR ((double) shortTake["learnedDecay"], 0.9, 0.2);
    EXPECT_TRUE (shortTake["learnResult"].toString().endsWith (" from 1 capture (3.0 s of audio, 5.0 s of silence)"))
        << shortTake["learnResult"].toString();
    // The take and the silence that follows it count as one capture: 3 s of audio and about 5 s of
    // silence make up the 8 s.
    EXPECT_EQ ((int) shortTake["learnCaptures"], 1);
    EXPECT_DOUBLE_EQ ((double) shortTake["learnSeconds"], 3.0);
    EXPECT_NEAR ((double) shortTake["learnSilenceSeconds"], 5.0, 0.02); // to a whole number of analysis hops
    EXPECT_DOUBLE_EQ ((double) shortTake["settings"]["decay"], (double) shortTake["learnedDecay"]);
    EXPECT_TRUE (shortTake["error"].isVoid());
    EXPECT_EQ (shortTake["warnings"].size(), 0);

    const auto& stuck = report[2];
    // No output is named for a failed file, so a reader of the report cannot go looking for one at
    // the path that was planned.
    EXPECT_TRUE (stuck["output"].isVoid());
    EXPECT_TRUE (stuck["error"].toString().startsWith ("cannot move the finished file")) << stuck["error"].toString();

    EXPECT_TRUE (file ("out/room.wav").existsAsFile());
    EXPECT_TRUE (file ("out/short.wav").existsAsFile());
    // The temporary file had been written in full when the move failed, so it has to be removed on
    // that path too.
    EXPECT_EQ (listing().joinIntoString (" ").contains (".stuck"), false) << "no temporary file is left";
}

// Ctrl-C stops every job of a batch: nothing partial is left, and the report says which
// files were not written.
TEST_F (Render, CtrlCStopsEveryJobAndLeavesNoPartialFile)
{
    writeAudio (file ("one.flac"), silentAudio (48000.0, 2, 48000 * 60));
    writeAudio (file ("two.flac"), silentAudio (48000.0, 2, 48000 * 60));

    // Started directly, not by a shell in the background, so SIGINT is not ignored.
    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        if (chdir (folder.getFullPathName().toRawUTF8()) != 0)
            _exit (99);

        std::signal (SIGINT, SIG_DFL);
        if (std::freopen ("/dev/null", "w", stdout) == nullptr || std::freopen ("/dev/null", "w", stderr) == nullptr)
            _exit (97);
        execl (CALVERIN_RENDER_BINARY, CALVERIN_RENDER_BINARY, "-j", "2", "--report", "report.json",
               "one.flac", "two.flac", "-o", "dry", (char*) nullptr);
        _exit (98);
    }

    const auto bothWriting = [this] {
        return file ("dry").findChildFiles (juce::File::findFiles, false, ".one*").size() == 1
            && file ("dry").findChildFiles (juce::File::findFiles, false, ".two*").size() == 1;
    };

    for (int i = 0; i < 2000 && ! bothWriting(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_TRUE (bothWriting());
    ASSERT_EQ (kill (pid, SIGINT), 0);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (listing(), (juce::StringArray { "dry", "one.flac", "report.json", "two.flac" }));

    const auto report = juce::JSON::parse (file ("report.json"));
    ASSERT_EQ (report.size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (report[i]["output"].isVoid());
        EXPECT_EQ (report[i]["error"].toString(), "interrupted");
    }
}

// A signal before the first file is rendered (here while standard input is still being
// read) stops the batch too, with its report: every input is there, not rendered.
TEST_F (Render, ASignalBeforeTheFirstRenderStillWritesTheReport)
{
    writeAudio (file ("one.wav"), silentAudio (48000.0, 1, 4800));
    int input[2] {};
    ASSERT_EQ (pipe (input), 0);
    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        if (chdir (folder.getFullPathName().toRawUTF8()) != 0 || dup2 (input[0], STDIN_FILENO) < 0)
            _exit (99);

        close (input[1]);
        std::signal (SIGINT, SIG_DFL);
        if (std::freopen ("/dev/null", "w", stdout) == nullptr || std::freopen ("/dev/null", "w", stderr) == nullptr)
            _exit (97);
        execl (CALVERIN_RENDER_BINARY, CALVERIN_RENDER_BINARY, "--report", "report.json", "one.wav", "-", "-o", "dry",
               (char*) nullptr);
        _exit (98);
    }

    close (input[0]);

    // Once the renderer catches SIGINT it has begun the batch.
    const auto catchesInterrupt = [pid] {
        const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
        const auto caught = status.fromFirstOccurrenceOf ("SigCgt:", false, false).trim().upToFirstOccurrenceOf ("\n", false, false);
        return (caught.getHexValue64() & (1 << (SIGINT - 1))) != 0;
    };

    for (int i = 0; i < 2000 && ! catchesInterrupt(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ASSERT_EQ (kill (pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    close (input[1]);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (listing(), (juce::StringArray { "one.wav", "report.json" }));

    const auto report = juce::JSON::parse (file ("report.json"));
    ASSERT_EQ (report.size(), 2);

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (report[i]["error"].toString(), "not rendered: interrupted before anything was rendered");
}

TEST_F (Render, HelpNamesEveryParameter)
{
    const auto result = run ("--help");

    ASSERT_EQ (result.status, 0);
    EXPECT_TRUE (result.out[0].startsWith ("Usage: calverin-render [OPTION]... INPUT..."));

    // The names come from the processor and not from a list in the test, so a parameter added to
    // the plug-in without a line in the help makes this fail.
    CalverinProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            // The space after the name keeps a longer option from standing in for it: --out
            // followed by a space is not found in --output.
            EXPECT_TRUE (result.out.joinIntoString ("\n").contains ("--" + ranged->paramID + " ")) << ranged->paramID;
        }
    }
}

//==============================================================================
// The GNU forms of options, through getopt_long: each command line with what it must
// give, a render (its line on standard output, or nothing with -q) or an error.
struct CommandLineCase
{
    const char* name;
    const char* arguments;
    // 0 for a command line that is understood, 2 for one that is not.
    int status;
    const char* expected; // a part of the line printed (standard output on success, else standard error)
    const char* written;  // the file it writes, or ""
};

class RenderCommandLine : public Render,
                          public testing::WithParamInterface<CommandLineCase>
{
};

TEST_P (RenderCommandLine, ParsesLikeAnyGnuTool)
{
    const auto& c = GetParam();
    writeAudio (file ("in.wav"), reverberantAudio (48000.0, 1, 0.5));
    // A name that begins with a dash can be given as an input only after --, which one of the
    // cases does.
    writeAudio (file ("-take.wav"), reverberantAudio (48000.0, 1, 0.5));

    // With the terminal as standard input, a case that reads from "-" could wait for ever;
    // /dev/null ends at once.
    const auto result = run (juce::String (c.arguments) + " < /dev/null");

    EXPECT_EQ (result.status, c.status) << result.err.joinIntoString ("\n");
    // The expected text is looked for in one stream only, chosen by the status the case asks for
    // and not by the one it got.
    const auto& lines = c.status == 0 ? result.out : result.err;
    EXPECT_TRUE (lines.joinIntoString ("\n").contains (c.expected)) << lines.joinIntoString ("\n");

    if (c.status != 0)
    {
        // A mistake on the command line gives a single line, without the usage text after it.
        ASSERT_EQ (result.err.size(), 1) << result.err.joinIntoString ("\n");
        EXPECT_TRUE (result.err[0].startsWith ("calverin-render: ")) << result.err[0];
    }

    if (*c.written != 0)
    {
        EXPECT_TRUE (file (c.written).existsAsFile()) << c.written;
    }
}

// A long option may be cut to a prefix that fits one name: --red is --reduction, while --re also
// fits --report and is refused. --out names the file and is a prefix of --output, the level, so an
// exact match has to win. Errors for a shortened option name it in full, as --outp shows. In a
// cluster such as -qo out.wav the last letter takes the value.
INSTANTIATE_TEST_SUITE_P (
    Options, RenderCommandLine,
    testing::Values (
        CommandLineCase { "JoinedShortOptions", "-j2 -qo out.wav in.wav", 0, "", "out.wav" },
        CommandLineCase { "JoinedShortValues", "-qj1 -oout.wav in.wav", 0, "", "out.wav" },
        CommandLineCase { "LongWithEquals", "--jobs=2 --out=out.wav in.wav", 0, "in.wav -> ", "out.wav" },
        CommandLineCase { "UniquePrefixes", "--red 70 --dec=0.9 --li in.wav -o out.wav", 0,
                          "reduction 70.0 %, decay 0.90 s", "out.wav" },
        CommandLineCase { "ExactNameBeatsLongerOne", "--out out.wav --output -3 in.wav", 0, "output -3.0 dB", "out.wav" },
        CommandLineCase { "OptionsAfterInputs", "in.wav --reduction 60 -o out.wav", 0, "reduction 60.0 %", "out.wav" },
        CommandLineCase { "DoubleDashEndsOptions", "-o dry/ -- -take.wav", 0, "-take.wav -> ", "dry/-take.wav" },
        CommandLineCase { "AmbiguousPrefix", "--re 70 in.wav", 2, "option '--re' is ambiguous (--report, --reduction)", "" },
        CommandLineCase { "UnknownShort", "-x in.wav", 2, "unknown option '-x'", "" },
        CommandLineCase { "UnknownInACluster", "-qz in.wav", 2, "unknown option '-z'", "" },
        CommandLineCase { "UnknownLong", "--room=3 in.wav", 2, "unknown option '--room'", "" },
        CommandLineCase { "ValueNotTaken", "--learn=yes in.wav", 2, "option '--learn' takes no value", "" },
        CommandLineCase { "MissingShortValue", "in.wav -j", 2, "option '-j' needs a value", "" },
        CommandLineCase { "MissingValueOfAPrefix", "in.wav --outp", 2, "option '--output' needs a value", "" },
        CommandLineCase { "MalformedJoinedValue", "-j2x in.wav", 2, "invalid value '2x' for --jobs", "" },
        CommandLineCase { "OutOfRangeThroughAPrefix", "--dec=9 in.wav", 2, "--decay 9 is out of range", "" },
        CommandLineCase { "StandardInputTwice", "- - -o out.wav", 2, "standard input ('-') can be read only once", "" },
        CommandLineCase { "StandardOutputForSeveral", "in.wav ./in.wav -o -", 2, "standard output ('-o -') takes one input, not 2", "" },
        CommandLineCase { "StandardInputWithoutOutput", "-", 2, "standard input needs -o", "" }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

//==============================================================================
// Audio files as bytes, to build streams and damage them.
std::vector<char> fileBytes (const juce::File& source)
{
    juce::MemoryBlock data;
    source.loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), static_cast<const char*> (data.getData()) + data.getSize() };
}

// The offset of the first occurrence of a four-character tag, or the size of the data if it is
// absent. Callers read and write at offsets from it without a check, so the tag has to be there.
// Chunks before the audio are found reliably, since no samples precede them.
size_t find (const std::vector<char>& bytes, const char* tag)
{
    return (size_t) (std::search (bytes.begin(), bytes.end(), tag, tag + 4) - bytes.begin());
}

// Overwrites four bytes in place, lowest byte first, as RIFF sizes are stored: 0x01020304 is
// written as 04 03 02 01. The position has to leave room for all four.
void putLittleEndian (std::vector<char>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = (char) ((value >> (8 * i)) & 0xff);
}

// Appends the string's characters and no terminator. Text with null bytes in it has to be passed
// as a std::string with an explicit length, because a plain literal ends at the first null.
void append (std::vector<char>& bytes, const std::string& text)
{
    bytes.insert (bytes.end(), text.begin(), text.end());
}

void appendLittleEndian (std::vector<char>& bytes, uint64_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes.push_back ((char) ((value >> (8 * i)) & 0xff));
}

// The WAV file's format and audio as an RF64 file: its RIFF and data sizes given in the
// ds64 chunk only, as a writer of long files gives them.
std::vector<char> rf64From (const std::vector<char>& wav)
{
    const auto format = find (wav, "fmt "), data = find (wav, "data");
    const auto dataSize = (uint32_t) (wav.size() - data - 8);
    std::vector<char> rf64;
    append (rf64, "RF64");
    appendLittleEndian (rf64, 0xffffffff, 4);
    append (rf64, "WAVE");
    append (rf64, "ds64");
    appendLittleEndian (rf64, 28, 4);
    appendLittleEndian (rf64, 0, 8); // the RIFF size, filled in below
    appendLittleEndian (rf64, dataSize, 8);
    appendLittleEndian (rf64, 0, 8);
    appendLittleEndian (rf64, 0, 4);
    rf64.insert (rf64.end(), wav.begin() + (long) format, wav.begin() + (long) format + 24);
    append (rf64, "data");
    appendLittleEndian (rf64, 0xffffffff, 4);
    rf64.insert (rf64.end(), wav.begin() + (long) data + 8, wav.end());
    return rf64;
}

//==============================================================================
// "-" in and out through real pipes, as between other tools: the bytes are those of the
// same render between files, and standard output carries nothing else.
class RenderPipes : public Render
{
protected:
    static bool have (const char* tool)
    {
        // "command -v" asks the shell whether it can find the tool, without running it.
        return std::system ((juce::String ("command -v ") + tool + " > /dev/null").toRawUTF8()) == 0;
    }

    // Runs a shell pipeline in the folder; returns the exit status of its last command.
    int pipeline (const juce::String& commands) const
    {
        // A failure earlier in the pipeline does not show in this status. Tests that care about
        // such a command send its messages or its status to a file and read that.
        const auto status = std::system (("cd " + quoted (folder.getFullPathName()) + " && " + commands).toRawUTF8());
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    juce::MemoryBlock bytes (const juce::String& name) const
    {
        juce::MemoryBlock data;
        // Fails the test but still returns, with empty data, so a comparison of two missing files
        // does not pass unnoticed.
        EXPECT_TRUE (file (name).loadFileAsData (data)) << name;
        return data;
    }

    const juce::String renderer = quoted (CALVERIN_RENDER_BINARY);
};

TEST_F (RenderPipes, StandardInAndOutGiveTheFilesBytes)
{
    writeAudio (file ("take.wav"), reverberantAudio (48000.0, 2, 9.0, 1.1));
    // The reference is a render between files, with the same options as the piped ones that
    // follow.
    ASSERT_EQ (run ("--learn take.wav -o file.wav").status, 0);

    // With the audio on standard output the report lines have to go elsewhere: they are read from
    // standard error here. One stray line among the audio would break the comparison of the bytes.
    ASSERT_EQ (pipeline ("cat take.wav | " + renderer + " --learn - -o - > piped.wav 2> log.txt"), 0);
    EXPECT_TRUE (bytes ("piped.wav") == bytes ("file.wav"));

    const auto log = file ("log.txt").loadFileAsString();
    EXPECT_TRUE (log.contains ("standard input: learned decay 1.")) << log;
    EXPECT_TRUE (log.contains ("standard input -> standard output (48000 Hz stereo, 9.0 s")) << log;

    // Into a file, and as FLAC on standard output.
    ASSERT_EQ (pipeline ("cat take.wav | " + renderer + " -q --learn - -o fromPipe.wav"), 0);
    EXPECT_TRUE (bytes ("fromPipe.wav") == bytes ("file.wav"));
    ASSERT_EQ (pipeline ("cat take.wav | " + renderer + " -q --learn - -f flac -o - > piped.flac"), 0);
    // Decoded samples are compared because a FLAC and a WAV file cannot have the same bytes.
    EXPECT_EQ (largestDifference (readAudio (file ("piped.flac")).channels, readAudio (file ("file.wav")).channels), 0.0);
}

// A device or pipe named as the output or the report is written where it is: the audio
// is a file's bytes, and the FIFO is still a FIFO (a finished file renamed over it would
// replace it, as it would replace /dev/null).
TEST_F (RenderPipes, ANamedPipeIsWrittenInPlace)
{
    writeAudio (file ("take.wav"), reverberantAudio (48000.0, 1, 3.0, 0.9));
    ASSERT_EQ (run ("take.wav -o file.wav").status, 0);
    ASSERT_EQ (mkfifo (file ("audio").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (mkfifo (file ("report").getFullPathName().toRawUTF8(), 0644), 0);

    ASSERT_EQ (pipeline ("(cat audio > piped.wav & cat report > piped.json & " + renderer
                         + " -q --format wav --report report -o audio take.wav; status=$?; wait; exit $status)"), 0);
    EXPECT_TRUE (bytes ("piped.wav") == bytes ("file.wav"));
    EXPECT_EQ (juce::JSON::parse (file ("piped.json"))[0]["input"].toString(), "take.wav");

    for (const auto* name : { "audio", "report" })
        EXPECT_EQ (pipeline (juce::String ("test -p ") + name), 0) << name << " is no longer a FIFO";
}

// sox and flac on a pipe cannot go back to write their lengths: sox leaves a WAV or AIFF
// length of about 2 GB, flac none. Such a stream is whole, not damaged.
TEST_F (RenderPipes, OtherToolsStreamsAreWhole)
{
    if (! have ("sox") || ! have ("flac"))
        GTEST_SKIP() << "sox and flac are installed by scripts/setup.sh";

    writeAudio (file ("take.wav"), reverberantAudio (44100.0, 1, 9.0, 0.8));
    // The three pipelines below are all measured against this one file, so the container the audio
    // arrives in must not affect what is learned or rendered.
    ASSERT_EQ (run ("--learn take.wav -o file.wav").status, 0);

    // The last command here is flac, so the status tells that it could read what the renderer
    // wrote. The renderer's own messages are in sox.log.
    ASSERT_EQ (pipeline ("sox take.wav -t wav - | " + renderer + " --learn - -o - 2> sox.log | flac -s -o out.flac -"), 0);
    EXPECT_FALSE (file ("sox.log").loadFileAsString().contains ("warning")) << file ("sox.log").loadFileAsString();
    EXPECT_EQ (largestDifference (readAudio (file ("out.flac")).channels, readAudio (file ("file.wav")).channels), 0.0);

    ASSERT_EQ (pipeline ("sox take.wav -t aiff - | " + renderer + " --learn - -o - 2> soxAiff.log > fromSoxAiff.wav"), 0);
    EXPECT_FALSE (file ("soxAiff.log").loadFileAsString().contains ("warning")) << file ("soxAiff.log").loadFileAsString();
    // Input was AIFF and no format was asked for, yet the bytes are those of a WAV file: standard
    // output carries WAV unless -f says otherwise.
    EXPECT_TRUE (bytes ("fromSoxAiff.wav") == bytes ("file.wav"));

    ASSERT_EQ (pipeline ("flac -s -c take.wav | " + renderer + " --learn - -o - 2> flac.log > fromFlac.wav"), 0);
    EXPECT_FALSE (file ("flac.log").loadFileAsString().contains ("warning")) << file ("flac.log").loadFileAsString();
    EXPECT_TRUE (bytes ("fromFlac.wav") == bytes ("file.wav"));
}

// Beyond 64 MiB standard input is held in a temporary file in $TMPDIR, unlinked at once:
// where none can be made the render says so, and where one can nothing is left in it.
TEST_F (RenderPipes, ALongStreamIsHeldInATemporaryFile)
{
    // At 3 bytes a frame this makes 72000000 bytes, more than the 67108864 of 64 MiB, so the
    // stream cannot stay in memory.
    constexpr uint32_t frames = 24000000; // 50 minutes of 8 kHz mono, 72 MB at 24 bits
    std::vector<char> header;
    append (header, "RIFF");
    // 36 is what a plain WAV header has after this field: 4 for WAVE, 24 for the format chunk and
    // 8 for the head of the data chunk.
    appendLittleEndian (header, 36 + frames * 3, 4);
    append (header, "WAVEfmt ");
    // Value and width of the format chunk's fields: its size of 16, PCM, one channel, 8000 Hz,
    // 24000 bytes a second, 3 bytes a frame and 24 bits. The byte rate and the frame size have to
    // agree with the others.
    for (const auto& [value, size] : { std::pair { 16u, 4 }, { 1u, 2 }, { 1u, 2 }, { 8000u, 4 }, { 24000u, 4 }, { 3u, 2 }, { 24u, 2 } })
        appendLittleEndian (header, value, (size_t) size);
    append (header, "data");
    appendLittleEndian (header, frames * 3, 4);
    {
        // The stream lives in a block of its own, so it is flushed and closed before the renderer
        // opens the file.
        juce::FileOutputStream out (file ("long.wav"));
        out.write (header.data(), header.size());
        out.writeRepeatedByte (0, (size_t) frames * 3);
    }
    ASSERT_TRUE (file ("tmp").createDirectory());
    ASSERT_EQ (run ("-q long.wav -o file.wav").status, 0);

    // The folder missing does not exist, so the temporary file cannot be created; the same input
    // renders in the next step once TMPDIR names a real folder.
    ASSERT_EQ (pipeline ("TMPDIR=missing " + renderer + " -q - -o - < long.wav > /dev/null 2> log.txt"), 1);
    EXPECT_TRUE (file ("log.txt").loadFileAsString().contains ("standard input: cannot make a temporary file in missing"))
        << file ("log.txt").loadFileAsString();

    ASSERT_EQ (pipeline ("cat long.wav | TMPDIR=tmp " + renderer + " -q - -o - > piped.wav"), 0);
    EXPECT_TRUE (bytes ("piped.wav") == bytes ("file.wav"));
    // Looks after the render has ended, for files and folders alike.
    EXPECT_TRUE (file ("tmp").findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

// A reader that has enough closes the pipe: the render stops at once, prints nothing,
// exits with 141 (128 + SIGPIPE) and says so in the report.
TEST_F (RenderPipes, AReaderThatLeavesEarlyStopsItQuietly)
{
    // Two minutes of 24-bit stereo are about 34 MB, far more than a pipe buffers, so the renderer
    // is bound to write again after head has gone.
    writeAudio (file ("long.wav"), silentAudio (48000.0, 2, 48000 * 120));

    // The status is written inside the parentheses because the pipeline's own status is that of
    // head. The report goes to a file and is written although the render was cut off.
    ASSERT_EQ (pipeline ("(" + renderer + " long.wav -o - --report report.json 2> log.txt; echo $? > status) | head -c 1000 > /dev/null"), 0);

    EXPECT_EQ (file ("status").loadFileAsString().trim(), "141");
    EXPECT_EQ (file ("log.txt").loadFileAsString(), "");
    const auto report = juce::JSON::parse (file ("report.json"));
    ASSERT_EQ (report.size(), 1);
    EXPECT_EQ (report[0]["error"].toString(), "standard output closed by its reader");
    EXPECT_TRUE (report[0]["output"].isVoid());
}

//==============================================================================
// A take shorter than one 8 s capture is learned as the plug-in hears it when the clip
// ends: the take, then silence up to 8 s. Reverberant takes of a known room learn it.
struct ShortTakeCase
{
    const char* name;
    // Has to stay below 8, since the expected text computes the silence as 8 minus this.
    double seconds;
    double rt60;
};

class RenderShortTakes : public Render,
                         public testing::WithParamInterface<ShortTakeCase>
{
};

TEST_P (RenderShortTakes, LearnTheRoomFromTheTakeAndTheSilenceAfterIt)
{
    const auto& c = GetParam();
    writeAudio (file ("take.wav"), reverberantAudio (48000.0, 1, c.seconds, c.rt60));

    const auto result = run ("--learn --decay 0.5 take.wav");

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    // Built from the case's length: 3 s gives "3.0 s of audio, 5.0 s of silence", 6 s gives "6.0 s
    // of audio, 2.0 s of silence".
    const auto expected = " from 1 capture (" + juce::String (c.seconds, 1) + " s of audio, " + juce::String (8.0 - c.seconds, 1)
                        + " s of silence)";
    EXPECT_TRUE (result.out[0].startsWith ("take.wav: learned decay ")) << result.out[0];
    EXPECT_TRUE (result.out[0].endsWith (expected)) << result.out[0];
    // The tolerance is a fifth of the decay, so it scales with the room: 0.24 s for 1.2 s and 0.12
    // s for 0.6 s.
    EXPECT_NEAR (result.out[0].fromFirstOccurrenceOf ("learned decay ", false, false).getDoubleValue(), c.rt60, 0.2 * c.rt60);
}

INSTANTIATE_TEST_SUITE_P (
    ShortTakes, RenderShortTakes,
    testing::Values (ShortTakeCase { "ThreeSecondsInALiveRoom", 3.0, 1.2 },
                     ShortTakeCase { "SixSecondsInADryerRoom", 6.0, 0.6 },
                     ShortTakeCase { "SixSecondsInALiveRoom", 6.0, 1.2 }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

//==============================================================================
// Damaged inputs: what is there is rendered, with a warning naming the file and both
// lengths, and a warning in the report; with --strict the file is an error.
// A mono 24-bit WAV made by hand: an odd-sized chunk with its pad byte before the data,
// an odd-sized data chunk, and optionally its pad byte and another odd chunk after it.
std::vector<char> wavWithOddChunks (int frames, bool padAndTrailer)
{
    std::vector<char> bytes;
    append (bytes, "RIFF");
    // The RIFF size is not known yet; it is filled in at the end, when the length of the whole
    // file is.
    appendLittleEndian (bytes, 0, 4);
    append (bytes, "WAVEfmt ");
    appendLittleEndian (bytes, 16, 4);
    appendLittleEndian (bytes, 1, 2);
    appendLittleEndian (bytes, 1, 2);
    appendLittleEndian (bytes, 48000, 4);
    appendLittleEndian (bytes, 48000 * 3, 4);
    appendLittleEndian (bytes, 3, 2);
    appendLittleEndian (bytes, 24, 2);
    append (bytes, "note");
    // The size of 5 leaves out the pad byte, which the next line appends as the sixth character.
    // The explicit length there is needed, because the string would otherwise end before its null.
    appendLittleEndian (bytes, 5, 4);
    append (bytes, std::string ("hello\0", 6));
    append (bytes, "data");
    // With an odd number of frames this is an odd size: 1001 frames make 3003 bytes, so a pad byte
    // belongs after them.
    appendLittleEndian (bytes, (uint32_t) frames * 3, 4);
    const auto noise = TestSignals::whiteNoise (frames, 0.25, 3);

    // The detour through int32_t gives negative samples their two's complement form, of which the
    // lowest three bytes are stored: -1 becomes FF FF FF.
    for (auto x : noise)
        appendLittleEndian (bytes, (uint32_t) (int32_t) std::lround (x * 8388607.0), 3);

    if (padAndTrailer)
    {
        bytes.push_back (0);
        append (bytes, "note");
        appendLittleEndian (bytes, 3, 4);
        append (bytes, std::string ("bye\0", 4));
    }

    // The size counts what follows the field, so the tag and the field itself, 8 bytes, are taken
    // off. This has to come last, after everything has been appended.
    putLittleEndian (bytes, 4, (uint32_t) bytes.size() - 8);
    return bytes;
}

struct DamageCase
{
    const char* name;
    const char* source; // the whole file it is made from: "wav", "aiff", "flac", or "" for a hand-made WAV
    // Gets the bytes of the good file and returns those to render. The hand-made cases ignore what
    // they are given and build their own.
    std::function<std::vector<char> (std::vector<char>)> damage;
    // The expected exit status when --strict is not given; with it, the test works out the status
    // from whether a warning is expected.
    int statusWithoutStrict;
    int frames;          // the output's length; -1: no output (unreadable)
    const char* warning; // what the warning says, or "" for a whole file
};

class RenderDamagedFiles : public Render,
                           public testing::WithParamInterface<DamageCase>
{
};

constexpr int wholeFrames = 48000; // the good files: 1 s of 48 kHz stereo, 24-bit

TEST_P (RenderDamagedFiles, RenderWhatIsThereOrRefuseWithStrict)
{
    const auto& c = GetParam();
    const auto extension = juce::String (*c.source == 0 ? "wav" : c.source);
    const auto good = file ("good." + extension);
    // Written even for the hand-made cases, which are then given its bytes and drop them, so all
    // cases take the same path.
    writeAudio (good, reverberantAudio (48000.0, 2, 1.0));
    const auto input = "damaged." + extension;
    const auto damaged = c.damage (fileBytes (good));
    file (input).replaceWithData (damaged.data(), damaged.size());

    const auto result = run (input + " -o out.wav --report report.json");

    ASSERT_EQ (result.status, c.statusWithoutStrict) << result.err.joinIntoString ("\n");
    // The report is read before the cases part, because it is written for an unreadable input as
    // well.
    const auto report = juce::JSON::parse (file ("report.json"));
    ASSERT_EQ (report.size(), 1);

    // Nothing can be read from these, so --strict makes no difference: both runs end with status
    // 1, and the checks on warnings do not apply.
    if (c.frames < 0)
    {
        EXPECT_FALSE (file ("out.wav").exists());
        EXPECT_TRUE (result.err[0].contains (input + ": not a WAV, AIFF or FLAC file, or damaged")) << result.err[0];
        EXPECT_EQ (run ("--strict " + input + " -o out.wav").status, 1);
        return;
    }

    EXPECT_EQ (readAudio (file ("out.wav")).length(), (size_t) c.frames);
    // A case without a warning text is a whole file and must pass --strict. One with a text must
    // render normally and be refused with --strict.
    const auto isDamaged = *c.warning != 0;

    if (isDamaged)
    {
        ASSERT_EQ (result.err.size(), 1) << result.err.joinIntoString ("\n");
        EXPECT_TRUE (result.err[0].startsWith ("calverin-render: warning: " + input + ": damaged: ")) << result.err[0];
        EXPECT_TRUE (result.err[0].contains (c.warning)) << result.err[0];
        // The warning has to be in the report as well as on standard error, exactly once in each.
        ASSERT_EQ (report[0]["warnings"].size(), 1);
        EXPECT_TRUE (report[0]["warnings"][0].toString().contains (c.warning)) << report[0]["warnings"][0].toString();
    }
    else
    {
        EXPECT_TRUE (result.err.isEmpty()) << result.err.joinIntoString ("\n");
        EXPECT_EQ (report[0]["warnings"].size(), 0);
    }

    const auto strict = run ("--strict " + input + " -o strict.wav --report strict.json");
    EXPECT_EQ (strict.status, isDamaged ? 1 : 0) << strict.err.joinIntoString ("\n");
    EXPECT_EQ (file ("strict.wav").existsAsFile(), ! isDamaged);
    // A strict run may find the damage after it has begun to write, so its temporary file is
    // looked for too.
    EXPECT_EQ (listing().joinIntoString (" ").contains (".strict"), false) << "no temporary file is left";

    if (isDamaged)
    {
        ASSERT_EQ (strict.err.size(), 1) << strict.err.joinIntoString ("\n");
        EXPECT_TRUE (strict.err[0].startsWith ("calverin-render: " + input + ": damaged: ")) << strict.err[0];
        EXPECT_TRUE (juce::JSON::parse (file ("strict.json"))[0]["error"].toString().contains (c.warning));
    }
}

// Shortens the data to a size and never lengthens it: a size beyond the end leaves it as it is,
// where a bare resize would add zeros.
std::vector<char> cutAt (std::vector<char> bytes, size_t size)
{
    bytes.resize (std::min (size, bytes.size()));
    return bytes;
}

// Keeps dataBytes of audio after the tag. skip is what lies between the start of the tag and the
// first sample: 8 in a WAV for the tag and the size, 16 in an AIFF, whose sound chunk has an
// offset and a block size as well.
std::vector<char> cutAfterData (std::vector<char> bytes, const char* tag, size_t skip, size_t dataBytes)
{
    return cutAt (bytes, find (bytes, tag) + skip + dataBytes);
}

// The counterpart of putLittleEndian for AIFF, highest byte first: 0x01020304 is written as 01 02
// 03 04.
void putBigEndian (std::vector<char>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = (char) ((value >> (8 * (3 - i))) & 0xff);
}

// The WAV's data chunk declares dataBytes, and the RIFF size goes with it.
std::vector<char> declareWavData (std::vector<char> bytes, uint32_t dataBytes)
{
    const auto data = find (bytes, "data");
    putLittleEndian (bytes, data + 4, dataBytes);
    // The declared end of the file is data + 8 + dataBytes; less the 8 bytes the RIFF size leaves
    // out, that is data + dataBytes.
    putLittleEndian (bytes, 4, (uint32_t) data + dataBytes);
    return bytes;
}

// The same audio as RF64: "RF64" and a ds64 chunk with the real sizes (the reader
// requires it first), then the WAV's format and data chunks with 32-bit sizes of all ones.
std::vector<char> asRf64 (const std::vector<char>& wav)
{
    const auto format = find (wav, "fmt ");
    const auto data = find (wav, "data");
    // Reads the lowest byte of the chunk's size, which is enough for a format chunk below 256
    // bytes, and adds 8 for its tag and size field.
    const auto formatBytes = (size_t) (uint8_t) wav[format + 4] + 8;
    // Counts everything behind the data header as audio, so the data chunk has to be the last in
    // the file it is given.
    const auto dataBytes = wav.size() - data - 8;
    std::vector<char> bytes;
    append (bytes, "RF64");
    appendLittleEndian (bytes, 0xffffffff, 4);
    append (bytes, "WAVEds64");
    // Three 64-bit numbers and a 32-bit table count: 3 * 8 + 4 = 28.
    appendLittleEndian (bytes, 28, 4);
    const auto riffAt = bytes.size();
    for (const auto size : { (size_t) 0, dataBytes, dataBytes / 6 }) // RIFF size (set below), data size, frames
    {
        // Each number is 64 bits wide. The sizes here fit the lower half, so the upper half is
        // written as zero.
        appendLittleEndian (bytes, (uint32_t) size, 4);
        appendLittleEndian (bytes, 0, 4);
    }

    appendLittleEndian (bytes, 0, 4); // no table
    bytes.insert (bytes.end(), wav.begin() + (long) format, wav.begin() + (long) (format + formatBytes));
    append (bytes, "data");
    appendLittleEndian (bytes, 0xffffffff, 4);
    bytes.insert (bytes.end(), wav.begin() + (long) data + 8, wav.end());
    // The RIFF size goes into the first of the three numbers, whose position was noted in riffAt,
    // because the field at byte 4 holds all ones.
    putLittleEndian (bytes, riffAt, (uint32_t) bytes.size() - 8);
    return bytes;
}

// A data chunk of 100 frames before the real one: the reader reads the last.
std::vector<char> withEarlierDataChunk (std::vector<char> bytes)
{
    std::vector<char> earlier;
    append (earlier, "data");
    appendLittleEndian (earlier, 600, 4);
    // The chunk is filled with a value other than zero, so that a reader taking it for the audio
    // would not simply yield silence.
    earlier.resize (earlier.size() + 600, 0x55);
    const auto data = find (bytes, "data");
    // The position is the tag of the real data chunk, so the new chunk comes straight before it. A
    // later search for "data" finds the new one first, which callers have to allow for.
    bytes.insert (bytes.begin() + (long) data, earlier.begin(), earlier.end());
    putLittleEndian (bytes, 4, (uint32_t) bytes.size() - 8);
    return bytes;
}

// The AIFF's COMM and SSND declare frames (the SSND size goes with them), and the FORM
// size ends with the SSND chunk, as sox writes on a pipe.
std::vector<char> declareAiffFrames (std::vector<char> bytes, uint32_t frames)
{
    const auto common = find (bytes, "COMM");
    const auto sound = find (bytes, "SSND");
    // The frame count is the second field of COMM: 8 bytes of tag and size, then 2 for the number
    // of channels.
    putBigEndian (bytes, common + 10, frames);
    // 6 bytes a frame for 24-bit stereo, and 8 for the offset and block size that SSND counts as
    // part of itself.
    putBigEndian (bytes, sound + 4, frames * 6 + 8);
    putBigEndian (bytes, 4, (uint32_t) (sound + frames * 6 + 8));
    return bytes;
}

// An AIFF file with a chunk (its name, size and body as written) just before the sound
// data, its FORM size grown to match.
std::vector<char> withChunkBeforeSound (std::vector<char> bytes, const std::string& chunk)
{
    // The chunk is inserted byte for byte, so its length has to be even, pad byte included, or the
    // sound chunk behind it would start at an odd position.
    bytes.insert (bytes.begin() + (long) find (bytes, "SSND"), chunk.begin(), chunk.end());
    putBigEndian (bytes, 4, (uint32_t) bytes.size() - 8);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P (
    Damage, RenderDamagedFiles,
    testing::Values (
        DamageCase { "WavHeaderCutInItsFormat", "wav", [] (auto b) { return cutAt (b, 30); }, 1, -1, "" },
        DamageCase { "WavHeaderCutBeforeItsData", "wav", [] (auto b) { return cutAt (b, find (b, "data") + 6); }, 0, 0,
                     "the header is cut short: no audio data" },
        DamageCase { "WavDataCutShort", "wav", [] (auto b) { return cutAfterData (b, "data", 8, 6 * 1000); }, 0, 1000,
                     "holds 1000 frames (0.02 s) of the 48000 frames (1.00 s) its header declares" },
        DamageCase { "WavDataCutMidFrame", "wav", [] (auto b) { return cutAfterData (b, "data", 8, 6 * 1000 + 4); }, 0, 1000,
                     "holds 1000 frames (0.02 s) of the 48000 frames" },
        DamageCase { "WavDataCutToNothing", "wav", [] (auto b) { return cutAfterData (b, "data", 8, 0); }, 0, 0,
                     "holds 0 frames (0.00 s) of the 48000 frames" },
        DamageCase { "WavDataClaimsMoreThanTheFileHolds", "wav",
                     [] (auto b) {
                         putLittleEndian (b, find (b, "data") + 4, 6 * 96000);
                         putLittleEndian (b, 4, (uint32_t) b.size() + 6 * 48000 - 8);
                         return b;
                     },
                     0, 48000, "holds 48000 frames (1.00 s) of the 96000 frames (2.00 s) its header declares" },
        DamageCase { "WavClaimsMoreThan2GBAndHoldsLess", "wav", [] (auto b) { return declareWavData (b, 0x7fffff00); }, 0, 48000,
                     "holds 48000 frames (1.00 s) of the 357913898 frames" },
        DamageCase { "WavWithSoxPipeLengthsIsWhole", "wav",
                     [] (auto b) { return declareWavData (b, 0x7ffff000 / 6 * 6); }, 0, 48000, "" },
        DamageCase { "WavWithAnEarlierDataChunkCutShort", "wav",
                     [] (auto b) { return cutAfterData (withEarlierDataChunk (b), "data", 8 + 608, 6 * 1000); }, 0, 1000,
                     "holds 1000 frames (0.02 s) of the 48000 frames" },
        DamageCase { "Rf64Whole", "wav", [] (auto b) { return asRf64 (b); }, 0, 48000, "" },
        DamageCase { "Rf64CutShort", "wav", [] (auto b) { return cutAt (asRf64 (b), asRf64 (b).size() - 6 * 40000); }, 0, 8000,
                     "holds 8000 frames (0.17 s) of the 48000 frames (1.00 s) its header declares" },
        DamageCase { "WavWithZeroFrames", "wav",
                     [] (auto b) {
                         b = cutAfterData (b, "data", 8, 0);
                         putLittleEndian (b, find (b, "data") + 4, 0);
                         putLittleEndian (b, 4, (uint32_t) b.size() - 8);
                         return b;
                     },
                     0, 0, "" },
        DamageCase { "WavOddChunksWithPadding", "", [] (auto) { return wavWithOddChunks (1001, true); }, 0, 1001, "" },
        DamageCase { "WavOddDataWithoutItsPadByte", "", [] (auto) { return wavWithOddChunks (1001, false); }, 0, 1001, "" },
        // The AIFF reader never sets where its data starts without a sound data chunk.
        DamageCase { "AiffHeaderCutBeforeItsSound", "aiff", [] (auto b) { return cutAt (b, find (b, "SSND")); }, 0, 0,
                     "the header is cut short: no audio data" },
        // The AIFF reader takes the sample rate from what a short read left in its buffer.
        DamageCase { "AiffCutInsideItsSampleRate", "aiff", [] (auto b) { return cutAt (b, find (b, "COMM") + 8 + 10); }, 1, -1,
                     "" },
        DamageCase { "AiffDataCutShort", "aiff", [] (auto b) { return cutAfterData (b, "SSND", 16, 6 * 2000 + 5); }, 0, 2000,
                     "holds 2000 frames (0.04 s) of the 48000 frames (1.00 s) its header declares" },
        DamageCase { "AiffClaimsMoreThan2GBAndHoldsLess", "aiff", [] (auto b) { return declareAiffFrames (b, 0x7fffff00 / 6); }, 0,
                     48000, "holds 48000 frames (1.00 s) of the 357913898 frames" },
        DamageCase { "AiffWithSoxPipeLengthsIsWhole", "aiff", [] (auto b) { return declareAiffFrames (b, 0x7f000000 / 6); }, 0,
                     48000, "" },
        DamageCase { "AiffOddChunkWithPadding", "aiff",
                     [] (auto b) {
                         // An annotation of 5 bytes and its pad byte.
                         return withChunkBeforeSound (b, std::string ("ANNO\0\0\0\5hello\0", 14));
                     },
                     0, wholeFrames, "" },
        DamageCase { "AiffEmptyMarkerChunkBeforeTheSound", "aiff",
                     [] (auto b) {
                         // No room for its count: the reader takes it from the sound chunk's name.
                         return withChunkBeforeSound (b, std::string ("MARK\0\0\0\0", 8));
                     },
                     0, wholeFrames, "" },
        DamageCase { "AiffLoopCategoryCutInItsTag", "aiff",
                     [] (auto b) {
                         // Loop-category metadata whose one tag is cut after its first letter.
                         return withChunkBeforeSound (b, std::string ("cate\0\0\0\5\0\0\0\0C\0", 14));
                     },
                     0, wholeFrames, "" }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

// Metadata the renderer never uses, declared so that the framework's readers would take
// gigabytes and minutes, or loop for ever, on a file of a few kilobytes. The audio renders
// whole, and soon: the renderer runs under a time limit here, so that a reader caught in
// such metadata fails the test instead of holding it.
struct HostileMetadata
{
    const char* name;
    const char* source;
    // Changes the bytes in place and has to correct the file's overall size as well, so that the
    // chunk's own numbers are the one thing that does not add up.
    std::function<void (std::vector<char>&)> add; // appends or inserts the chunk
};

class RenderHostileMetadata : public Render,
                              public testing::WithParamInterface<HostileMetadata>
{
};

TEST_P (RenderHostileMetadata, RendersTheAudioWholeInBoundedTime)
{
    const auto& c = GetParam();
    const auto good = file (juce::String ("good.") + c.source);
    writeAudio (good, reverberantAudio (48000.0, 2, 1.0));
    auto bytes = fileBytes (good);
    c.add (bytes);
    const auto input = juce::String ("hostile.") + c.source;
    file (input).replaceWithData (bytes.data(), bytes.size());

    // timeout ends the renderer after 60 s and then exits with 124, which fails the status check
    // below. --strict is given so that the odd chunk must not count as damage to the audio either.
    const auto status = runShell ("cd " + quoted (folder.getFullPathName()) + " && timeout 60 " + quoted (CALVERIN_RENDER_BINARY)
                                      + " -q --strict " + input + " -o out.wav",
                                  RLIM_INFINITY);

    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
    // The sound comes before the added chunk in the file, and its length has to be complete in the
    // output.
    EXPECT_EQ (readAudio (file ("out.wav")).length(), (size_t) wholeFrames);
}

INSTANTIATE_TEST_SUITE_P (
    Metadata, RenderHostileMetadata,
    testing::Values (
        HostileMetadata { "WavCuePointsOfGigabytes", "wav",
                          [] (auto& b) {
                              // A "cue " chunk declaring 2 GB and 2^31 - 1 cue points, with nothing behind.
                              append (b, "cue ");
                              appendLittleEndian (b, 0x7ffffff0, 4);
                              appendLittleEndian (b, 0x7fffffff, 4);
                              putLittleEndian (b, 4, (uint32_t) b.size() - 8);
                          } },
        HostileMetadata { "Rf64CuePointsAfterItsDataOfDs64Size", "wav",
                          [] (auto& b) {
                              // The same cue points after audio whose size only ds64 gives.
                              b = rf64From (b);
                              append (b, "cue ");
                              appendLittleEndian (b, 0x7ffffff0, 4);
                              appendLittleEndian (b, 0x7fffffff, 4);
                              putLittleEndian (b, 20, (uint32_t) b.size() - 8);
                          } },
        HostileMetadata { "WavSampleLoopsOfGigabytes", "wav",
                          [] (auto& b) {
                              append (b, "smpl");
                              appendLittleEndian (b, 0x7ffffff0, 4);
                              b.resize (b.size() + 28, 0);
                              appendLittleEndian (b, 0x7fffffff, 4); // the loops' count
                              putLittleEndian (b, 4, (uint32_t) b.size() - 8);
                          } },
        HostileMetadata { "WavLabelListEndingEarly", "wav",
                          [] (auto& b) {
                              append (b, "LIST");
                              appendLittleEndian (b, 0x7ffffff0, 4);
                              append (b, "adtl");
                              putLittleEndian (b, 4, (uint32_t) b.size() - 8);
                          } },
        HostileMetadata { "AiffInstrumentOfGigabytes", "aiff",
                          [] (auto& b) {
                              const std::string instrument ("INST\x7f\xff\xff\xf0", 8);
                              b.insert (b.end(), instrument.begin(), instrument.end());
                              putBigEndian (b, 4, (uint32_t) b.size() - 8);
                          } },
        HostileMetadata { "AiffCommentsCountedPastTheFile", "aiff",
                          [] (auto& b) {
                              const std::string comments ("COMT\0\0\0\2\xff\xff", 10);
                              b.insert (b.end(), comments.begin(), comments.end());
                              putBigEndian (b, 4, (uint32_t) b.size() - 8);
                          } }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

// A FLAC stream cut short decodes as far as its last whole frame: fewer frames than its
// header declares, whole frames only, and each the same as in the whole file.
TEST_F (Render, AFlacFileCutShortRendersItsWholeFrames)
{
    writeAudio (file ("good.flac"), reverberantAudio (48000.0, 2, 3.0));
    const auto bytes = fileBytes (file ("good.flac"));
    // Keeps the first 60 percent of the bytes. The stream's header is at the front, so it still
    // declares all 144000 frames.
    file ("cut.flac").replaceWithData (bytes.data(), bytes.size() * 6 / 10);

    // With the reduction at 0 the samples pass through unchanged, which makes the exact comparison
    // with the good file possible.
    const auto result = run ("--reduction 0 cut.flac -o cut.wav --report report.json");

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    ASSERT_EQ (result.err.size(), 1) << result.err.joinIntoString ("\n");
    EXPECT_TRUE (result.err[0].startsWith ("calverin-render: warning: cut.flac: damaged: holds ")) << result.err[0];
    EXPECT_TRUE (result.err[0].contains (" of the 144000 frames (3.00 s) its header declares")) << result.err[0];

    // The number of frames comes from the message, since where the cut falls depends on how well
    // each frame was compressed. It is then held against the length of the output, so the message
    // has to be true.
    const auto present = result.err[0].fromFirstOccurrenceOf ("holds ", false, false).getLargeIntValue();
    EXPECT_GT (present, 48000);
    EXPECT_LT (present, 144000);

    const auto output = readAudio (file ("cut.wav"));
    const auto whole = readAudio (file ("good.flac"));
    ASSERT_EQ (output.length(), (size_t) present);

    // The cut output is the shorter range and comes first, so the comparison ends with it and the
    // rest of the whole file is left aside.
    for (size_t c = 0; c < 2; ++c)
        EXPECT_TRUE (std::equal (output.channels[c].begin(), output.channels[c].end(), whole.channels[c].begin()));

    EXPECT_EQ (juce::JSON::parse (file ("report.json"))[0]["warnings"].size(), 1);
    EXPECT_EQ (run ("--strict cut.flac -o strict.wav").status, 1);
    EXPECT_FALSE (file ("strict.wav").exists());
}
// A FLAC frame that does not decode, in the middle of the stream, is damage.
TEST_F (Render, AFlacFileWithABadFrameMidStreamIsDamaged)
{
    writeAudio (file ("good.flac"), reverberantAudio (48000.0, 2, 3.0));
    auto bytes = fileBytes (file ("good.flac"));

    // Flips bits in 16 neighbouring bytes halfway through. XOR with a value other than zero
    // changes every one of them, and the length of the file stays the same, so nothing hints at
    // the damage from outside.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i)
        bytes[i] = (char) (bytes[i] ^ 0x5a);

    file ("bad.flac").replaceWithData (bytes.data(), bytes.size());

    // The render still succeeds without --strict: damage in the middle is a warning, as a cut end
    // is.
    const auto result = run ("bad.flac -o bad.wav");

    ASSERT_EQ (result.status, 0) << result.err.joinIntoString ("\n");
    ASSERT_EQ (result.err.size(), 1) << result.err.joinIntoString ("\n");
    EXPECT_TRUE (result.err[0].startsWith ("calverin-render: warning: bad.flac: damaged: ")) << result.err[0];
    EXPECT_TRUE (result.err[0].contains (" bad frame")) << result.err[0];
    EXPECT_EQ (run ("--strict bad.flac -o strict.wav").status, 1);
    EXPECT_FALSE (file ("strict.wav").exists());
}

// A length of about 2 GB with less behind it is what streaming writers leave: on standard
// input it is the end of the stream; the same bytes in a regular file are a file cut
// short (see WavClaimsMoreThan2GBAndHoldsLess). Other lengths are damage on either.
TEST_F (RenderPipes, TheStreamPlaceholderHoldsOnlyOnStandardInput)
{
    writeAudio (file ("good.wav"), reverberantAudio (48000.0, 2, 1.0));
    const auto good = fileBytes (file ("good.wav"));
    // The two streams differ in what they claim: this one holds all its audio behind a length of
    // about 2 GB, the other has an ordinary length of 48000 frames and holds 1000.
    const auto big = declareWavData (good, 0x7fffff00);
    const auto cut = cutAfterData (good, "data", 8, 6 * 1000);
    file ("big.wav").replaceWithData (big.data(), big.size());
    file ("cut.wav").replaceWithData (cut.data(), cut.size());

    ASSERT_EQ (pipeline ("cat big.wav | " + renderer + " - -o big-out.wav 2> big.log"), 0);
    // An empty log means that not even a warning was printed; the line about the finished render
    // goes to standard output here.
    EXPECT_EQ (file ("big.log").loadFileAsString(), "");
    EXPECT_EQ (readAudio (file ("big-out.wav")).length(), 48000u);

    ASSERT_EQ (pipeline ("cat cut.wav | " + renderer + " - -o cut-out.wav 2> cut.log"), 0);
    EXPECT_TRUE (file ("cut.log").loadFileAsString().contains ("warning: standard input: damaged: holds 1000 frames"))
        << file ("cut.log").loadFileAsString();
}

//==============================================================================
// Writes that fail late: the output is limited so that only its last bytes, held until
// the writer's final flush, cannot be written; or standard output is a full device. The
// render fails, says why, and leaves nothing.
struct LateWriteCase
{
    const char* name;
    const char* format;
    // True sends the audio to /dev/full, where writing fails for lack of space; false writes to a
    // file under a size limit.
    bool standardOutput;
};

class RenderLateWriteFailures : public RenderPipes,
                                public testing::WithParamInterface<LateWriteCase>
{
};

TEST_P (RenderLateWriteFailures, FailTheRenderAndLeaveNothing)
{
    const auto& c = GetParam();
    const auto extension = juce::String (c.format);
    writeAudio (file ("in.wav"), reverberantAudio (48000.0, 2, 1.0));

    if (c.standardOutput)
    {
        // The renderer is the whole pipeline here, so its status is the one returned. The shell
        // opens /dev/full, so there is no output file to look for, and the case ends after the
        // message.
        ASSERT_EQ (pipeline (renderer + " in.wav -f " + extension + " -o - > /dev/full 2> log.txt"), 1);
        EXPECT_EQ (file ("log.txt").loadFileAsString(), "calverin-render: in.wav: cannot write to standard output: No space left on device\n");
        return;
    }

    // A complete render first, to learn how large the output is. The limited render writes the
    // same audio, so the limit can be set just below its end.
    ASSERT_EQ (run ("-q in.wav -o whole." + extension).status, 0);
    const auto size = (rlim_t) file ("whole." + extension).getSize();
    // The largest multiple of 1024 below the size: 288044 bytes give 287744, so the last 300
    // cannot be written. Taking 1 off first keeps the limit below a size that is itself a
    // multiple, so 2048 gives 1024.
    const auto limit = (size - 1) / 1024 * 1024;
    ASSERT_GT (limit, 0u);

    // The limit also covers the files that catch the two streams, but one line of text stays well
    // under it.
    const auto result = run ("in.wav -o late." + extension, limit);

    EXPECT_EQ (result.status, 1);
    ASSERT_EQ (result.err.size(), 1) << result.err.joinIntoString ("\n");
    // The failure names the hidden temporary file, because the output gets its final name only
    // after it has been written in full.
    EXPECT_TRUE (result.err[0].startsWith ("calverin-render: in.wav: cannot write to '" + folder.getFullPathName() + "/.late")) << result.err[0];
    EXPECT_TRUE (result.err[0].endsWith ("': File too large")) << result.err[0];
    EXPECT_TRUE (result.out.isEmpty()) << result.out.joinIntoString ("\n");
    EXPECT_EQ (listing(), (juce::StringArray { "in.wav", "whole." + extension }));
}

INSTANTIATE_TEST_SUITE_P (
    LateWrites, RenderLateWriteFailures,
    testing::Values (LateWriteCase { "WavFile", "wav", false }, LateWriteCase { "AiffFile", "aiff", false },
                     LateWriteCase { "FlacFile", "flac", false }, LateWriteCase { "WavToFullStandardOutput", "wav", true },
                     LateWriteCase { "AiffToFullStandardOutput", "aiff", true }),
    [] (const auto& invocation) { return std::string (invocation.param.name); });

// A batch whose standard output goes into head: once head has its bytes, the next line
// meets a closed pipe, and the batch stops as for Ctrl-C: every job, no temporary file,
// 141 (128 + SIGPIPE).
TEST_F (RenderPipes, ABatchIntoHeadStopsLikeCtrlC)
{
    juce::String names;

    for (int i = 1; i <= 6; ++i)
    {
        // Six files for two jobs, so that files are still waiting or being rendered when the first
        // line has been printed.
        writeAudio (file ("t" + juce::String (i) + ".wav"), silentAudio (48000.0, 2, 48000 * 6));
        names << " t" << i << ".wav";
    }

    // head leaves after 10 bytes, less than one line of the report. The files go to dry/, so what
    // breaks is the pipe for the messages and not an audio output.
    ASSERT_EQ (pipeline ("(" + renderer + " -j2 -o dry/" + names + " 2> log.txt; echo $? > status) | head -c 10 > /dev/null"), 0);

    EXPECT_EQ (file ("status").loadFileAsString().trim(), "141");
    const auto written = file ("dry").findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    // Files finished before the pipe broke are kept, and how many there are depends on timing.
    // Fewer than six shows that the batch did not simply run to its end.
    EXPECT_LT (written.size(), 6);

    for (const auto& output : written)
        EXPECT_FALSE (output.getFileName().startsWith (".")) << output.getFileName();

    const auto log = file ("log.txt").loadFileAsString();
    // The message ends with the names of the files that were not written, of which the leading t
    // is checked.
    EXPECT_TRUE (log.contains ("calverin-render: interrupted by SIGPIPE (a reader of standard output or error left); t")) << log;
}

// An input that cannot be read to its end while it renders (here it shrinks, as a file
// being replaced would; a failing disk gives EIO the same way) fails the render instead
// of reading on as silence.
TEST_F (Render, AnInputThatCannotBeReadToItsEndFailsTheRender)
{
    writeAudio (file ("long.wav"), silentAudio (48000.0, 2, 48000 * 60));

    // Runs in the background like the interrupted render, so the test can change the input
    // meanwhile; the status file appears when the render is over.
    const auto command = "cd " + quoted (folder.getFullPathName()) + " && (" + quoted (CALVERIN_RENDER_BINARY)
                       + " long.wav -o out.wav 2> log.txt & echo $! > pid; wait $!; echo $? > status) &";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);

    const auto writing = [this] { return listing().joinIntoString (" ").contains (".out"); };

    for (int i = 0; i < 2000 && ! writing(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ASSERT_TRUE (writing());
    // Shortens the file in place, so the renderer's open handle sees the new end. A new file under
    // the same name would leave it reading the old one. A quarter of the length is left, so the
    // missing part begins well before the end it expects.
    ASSERT_EQ (truncate (file ("long.wav").getFullPathName().toRawUTF8(), (off_t) (file ("long.wav").getSize() / 4)), 0);

    // Waits up to about 20 s for the render to finish, twice as long as for its start.
    for (int i = 0; i < 4000 && ! file ("status").existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (file ("status").loadFileAsString().trim(), "1");
    const auto log = file ("log.txt").loadFileAsString();
    EXPECT_TRUE (log.startsWith ("calverin-render: long.wav: cannot read byte ")) << log;
    EXPECT_TRUE (log.contains (": the input ends early (did it shrink while it was read?)")) << log;
    // out.wav is absent, and so is its temporary file: what had been rendered up to the failure is
    // not kept.
    EXPECT_EQ (listing(), (juce::StringArray { "log.txt", "long.wav", "pid", "status" }));
}
} // namespace
