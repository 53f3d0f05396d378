// The sound must not drift: calverin-render, run as a user runs it, must reproduce the
// reference renders in tests/golden (written by scripts/maintainer/make-golden.py) of the bundled
// example and of every quality-report room, learned as the plug-in learns (--learn-from 0:8,
// whole files) and with the room's true decay (the first seconds, as kept).

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#ifndef CALVERIN_RENDER_BINARY
 #error "CALVERIN_RENDER_BINARY (the built calverin-render) is defined for calverin_tests by tools/CMakeLists.txt"
#endif

namespace
{
constexpr double errorLimitDb = -120.0;
constexpr double decayTolerance = 0.01 + 1.0e-6;

const juce::File goldenFolder { CALVERIN_GOLDEN_DIR };
const juce::File sourceRoot { CALVERIN_SOURCE_DIR };

struct GoldenCase
{
    std::string name;
    juce::String input;
    juce::StringArray arguments;
    juce::String output;
    int channels = 0;
    int frames = 0;         // kept in the reference: the first frames of the render
    int renderedFrames = 0; // the render's whole length
    bool learns = false;
    double learnedDecay = 0.0; // negative when the reference learned none
};

// Failures name the case and how it was rendered, not the bytes of the record.
void PrintTo (const GoldenCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.arguments.joinIntoString (" ") << ")";
}

std::vector<GoldenCase> loadCases()
{
    std::vector<GoldenCase> cases;
    const auto manifest = juce::JSON::parse (goldenFolder.getChildFile ("golden.json"));

    if (const auto* list = manifest["cases"].getArray())
    {
        for (const auto& entry : *list)
        {
            GoldenCase c;
            c.name = entry["name"].toString().replaceCharacters ("-.", "__").toStdString();
            c.input = entry["input"].toString();
            c.output = entry["output"].toString();
            c.channels = entry["channels"];
            c.frames = entry["frames"];
            c.renderedFrames = entry["renderedFrames"];

            if (const auto* arguments = entry["arguments"].getArray())
                for (const auto& argument : *arguments)
                    c.arguments.add (argument.toString());

            c.learns = c.arguments.contains ("--learn-from");
            c.learnedDecay = entry["learnedDecay"].isVoid() ? -1.0 : (double) entry["learnedDecay"];
            cases.push_back (c);
        }
    }

    return cases;
}

// The first frames of a reference render, interleaved float samples from the four gzipped byte planes of a reference file.
std::vector<float> readReference (const GoldenCase& c)
{
    juce::FileInputStream file (goldenFolder.getChildFile (c.output));
    juce::GZIPDecompressorInputStream gzip (&file, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryBlock planes;
    gzip.readIntoMemoryBlock (planes);

    const auto count = (size_t) c.frames * (size_t) c.channels;
    std::vector<float> samples;

    if (planes.getSize() != count * 4)
        return samples;

    const auto* bytes = static_cast<const uint8_t*> (planes.getData());
    samples.resize (count);

    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t bits = (uint32_t) bytes[i] | (uint32_t) bytes[count + i] << 8
                            | (uint32_t) bytes[2 * count + i] << 16 | (uint32_t) bytes[3 * count + i] << 24;
        std::memcpy (&samples[i], &bits, sizeof (float));
    }

    return samples;
}

std::vector<float> readRender (const juce::File& wav, int& channels)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    channels = (int) reader->numChannels;
    juce::AudioBuffer<float> buffer (channels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<float> samples ((size_t) buffer.getNumSamples() * (size_t) channels);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < channels; ++c)
            samples[(size_t) i * (size_t) channels + (size_t) c] = buffer.getSample (c, i);

    return samples;
}

double errorToSignalDb (const std::vector<float>& rendered, const std::vector<float>& reference)
{
    double error = 0.0, signal = 0.0;

    for (size_t i = 0; i < reference.size(); ++i)
    {
        const double d = (double) rendered[i] - (double) reference[i];
        error += d * d;
        signal += (double) reference[i] * reference[i];
    }

    return error == 0.0 ? -400.0 : 10.0 * std::log10 (error / signal);
}

class GoldenRender : public testing::TestWithParam<GoldenCase>
{
protected:
    void SetUp() override
    {
        // Unique across processes: CTest runs test cases in parallel processes, and a name
        // that is only free when looked at can be taken by two of them at once.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("calverin-golden-test-" + juce::Uuid().toDashedString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::String quoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

    // Runs the renderer on the case's input; returns its standard output.
    juce::String render (const GoldenCase& c, const juce::File& output) const
    {
        juce::StringArray words { quoted (CALVERIN_RENDER_BINARY) };

        for (const auto& argument : c.arguments)
            words.add (quoted (argument));

        words.addArray ({ "--float", quoted (sourceRoot.getChildFile (c.input).getFullPathName()),
                          "-o", quoted (output.getFullPathName()) });
        const auto log = folder.getChildFile ("stdout.txt");
        const auto status = std::system ((words.joinIntoString (" ") + " > " + quoted (log.getFullPathName())).toRawUTF8());
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << c.name;
        return log.loadFileAsString();
    }

    juce::File folder;
};

TEST (GoldenSet, IsComplete)
{
    // The example and six rooms with two materials each, learned and with a fixed decay.
    EXPECT_EQ (loadCases().size(), 26u);
}

TEST_P (GoldenRender, ReproducesTheReference)
{
    const auto& c = GetParam();
    const auto reference = readReference (c);
    ASSERT_EQ (reference.size(), (size_t) c.frames * (size_t) c.channels) << "unreadable reference " << c.output;

    const auto output = folder.getChildFile ("out.wav");
    const auto log = render (c, output);

    int channels = 0;
    const auto rendered = readRender (output, channels);
    ASSERT_EQ (channels, c.channels);
    ASSERT_EQ (rendered.size(), (size_t) c.renderedFrames * (size_t) c.channels);
    EXPECT_LT (errorToSignalDb (rendered, reference), errorLimitDb);

    if (! c.learns)
        return;

    const auto learned = log.fromFirstOccurrenceOf ("learned decay ", false, false).upToFirstOccurrenceOf (" s", false, false);

    if (c.learnedDecay < 0.0)
        EXPECT_TRUE (learned.isEmpty()) << log;
    else
        EXPECT_NEAR (learned.getDoubleValue(), c.learnedDecay, decayTolerance) << log;
}

// The same input and settings give the same bytes in every process: each render is a
// process of its own, which plans its transforms afresh. Stereo and other rates take other
// transforms than the golden set's mono 48 kHz.
class RenderAcrossProcesses : public GoldenRender
{
protected:
    // Three seconds of noise in a float WAV file.
    juce::File writeNoise (double rate, int channels) const
    {
        const auto file = folder.getChildFile ("noise-" + juce::String ((int) rate) + "-" + juce::String (channels) + ".wav");
        juce::AudioBuffer<float> noise (channels, (int) (3 * rate));
        juce::Random random (42);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f) * (1.0f + (float) c));

        juce::WavAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream == nullptr ? nullptr : format.createWriterFor (stream.get(), rate, (unsigned) channels, 32, {}, 0));

        if (writer == nullptr)
            return {};

        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()) && writer->flush() ? file : juce::File();
    }
};

TEST_F (RenderAcrossProcesses, GivesTheSameBytes)
{
    for (const auto& [rate, channels] : { std::pair { 48000.0, 2 }, std::pair { 44100.0, 1 }, std::pair { 96000.0, 2 } })
    {
        const auto input = writeNoise (rate, channels);
        ASSERT_TRUE (input.existsAsFile()) << rate;
        GoldenCase c;
        c.name = "noise";
        c.input = input.getFullPathName();
        c.arguments = { "--decay", "0.80" };
        const auto first = folder.getChildFile ("first.wav"), second = folder.getChildFile ("second.wav");
        render (c, first);
        render (c, second);

        juce::MemoryBlock firstBytes, secondBytes;
        ASSERT_TRUE (first.loadFileAsData (firstBytes) && second.loadFileAsData (secondBytes)) << rate;
        EXPECT_GT (firstBytes.getSize(), (size_t) (3 * rate * channels * 4)) << rate;
        EXPECT_TRUE (firstBytes == secondBytes) << rate << " Hz, " << channels << " channels";
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, GoldenRender, testing::ValuesIn (loadCases()),
                          [] (const testing::TestParamInfo<GoldenCase>& goldenCase) { return goldenCase.param.name; });
} // namespace
