// calverin-editor-picture: paints the real editor, offscreen, on a processor that has
// played a take, for the manual's pictures (scripts/maintainer/manual-figures.sh):
//   calverin-editor-picture INPUT OUTPUT.png [--at SECONDS] [--learn] [--reduction R]
//                           [--decay D] [--sensitivity S] [--preserve P] [--output DB]
// The take is played from its start up to SECONDS (default 4) with the given settings.
// With --learn, LEARN is pressed at the start and the take is played whole first, so the
// status panel shows what learning found and Decay holds what it learned; playing it
// again from the start is what a host's loop would do.

#include "editor/CalverinEditor.h"
#include "parameters/ParameterTable.h"
#include "processor/CalverinProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int blockSize = 512;

struct Options
{
    juce::File input, output;
    double atSeconds = 4.0;
    bool learn = false;
    juce::StringPairArray settings; // parameter ID -> plain value
};

[[nodiscard]] bool parse (int argc, char* argv[], Options& options)
{
    juce::StringArray positional;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--learn")
            options.learn = true;
        else if (argument == "--at" && i + 1 < argc)
            options.atSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (argument.startsWith ("--") && ParameterTable::find (argument.substring (2).toStdString()) != nullptr && i + 1 < argc)
            options.settings.set (argument.substring (2), argv[++i]);
        else if (! argument.startsWith ("--"))
            positional.add (argument);
        else
            return false;
    }

    if (positional.size() != 2 || options.atSeconds <= 0.0)
        return false;

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return true;
}

void setParameter (CalverinProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Plays samples [0, end) of the take on both channels in host-sized blocks, with a
// timer tick of the editor every 33 ms of audio, as a host and the message thread would.
void play (CalverinProcessor& processor, CalverinEditor& editor, const juce::AudioBuffer<float>& take, double sampleRate, int end)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto ticksEvery = juce::jmax (1, juce::roundToInt (sampleRate * 0.033 / blockSize));
    int blocks = 0;

    for (int position = 0; position + blockSize <= end; position += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, take, juce::jmin (c, take.getNumChannels() - 1), position, blockSize);

        processor.processBlock (block, midi);

        if (++blocks % ticksEvery == 0)
            editor.timerCallback();
    }
}

void waitForLearning (CalverinProcessor& processor)
{
    // The estimate runs on the learning thread and reaches Decay through the message thread.
    for (int i = 0; i < 500; ++i)
    {
        const auto state = processor.getLearnState();

        if (state != LearnState::capturing && state != LearnState::estimating)
            return;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

[[nodiscard]] bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return false;

    stream.flush();
    return stream.getStatus().wasOk();
}

int run (const Options& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
    {
        std::fprintf (stderr, "calverin-editor-picture: cannot read %s\n", options.input.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::AudioBuffer<float> take (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));

    if (! reader->read (&take, 0, take.getNumSamples(), 0, true, true))
    {
        std::fprintf (stderr, "calverin-editor-picture: cannot read %s\n", options.input.getFullPathName().toRawUTF8());
        return 1;
    }

    CalverinProcessor processor;
    processor.prepareToPlay (reader->sampleRate, blockSize);

    for (const auto& id : options.settings.getAllKeys())
        setParameter (processor, id, options.settings[id].getFloatValue());

    CalverinEditor editor (processor);
    const auto end = juce::jmin (take.getNumSamples(), static_cast<int> (options.atSeconds * reader->sampleRate));

    if (options.learn)
    {
        processor.startLearning();
        play (processor, editor, take, reader->sampleRate, take.getNumSamples());
        waitForLearning (processor);
    }

    play (processor, editor, take, reader->sampleRate, end);
    editor.timerCallback();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }

    if (! writePng (image, options.output))
    {
        std::fprintf (stderr, "calverin-editor-picture: cannot write %s\n", options.output.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "Usage: calverin-editor-picture INPUT OUTPUT.png [--at SECONDS] [--learn] [--reduction R]"
                              " [--decay D] [--sensitivity S] [--preserve P] [--output DB]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    return run (options);
}
