#pragma once

#include "ProcessorTestHelpers.h"
#include "TestSignals.h"
#include "editor/CalverinEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

// Shared by the editor and style tests: a prepared processor, ways to find the editor's
// children the way a user sees them (by name or text), synthetic mouse events, timer
// ticks without a message loop, and offscreen renders.
namespace EditorTestSupport
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

inline std::unique_ptr<CalverinProcessor> makePreparedProcessor()
{
    auto processor = std::make_unique<CalverinProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

// Runs seconds of stereo audio through the processor in host-sized blocks, as the host's
// audio thread would: a tone over noise, loud enough for the spectrum and the capture.
inline void processAudio (CalverinProcessor& processor, double seconds, double amplitude = 0.2)
{
    const auto numSamples = static_cast<int> (seconds * sampleRate);
    const auto noise = TestSignals::whiteNoise (numSamples, amplitude, 7u);
    const auto tone = TestSignals::sine (numSamples, 440.0, sampleRate, amplitude);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start + blockSize <= numSamples; start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, static_cast<float> (noise[(size_t) (start + i)] + tone[(size_t) (start + i)]));

        processor.processBlock (buffer, midi);
    }
}

// Runs a prepared signal through the processor on both channels, in host-sized blocks.
inline void processSignal (CalverinProcessor& processor, const std::vector<double>& signal)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start + blockSize <= signal.size(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, static_cast<float> (signal[start + (size_t) i]));

        processor.processBlock (buffer, midi);
    }
}

template <typename ComponentType, typename Predicate>
ComponentType* findChild (juce::Component& parent, Predicate&& predicate)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            if (predicate (*typed))
                return typed;

    return nullptr;
}

inline juce::Slider& knobNamed (juce::Component& editor, const juce::String& name)
{
    auto* knob = findChild<juce::Slider> (editor, [&] (juce::Slider& s) { return s.getName() == name; });
    EXPECT_NE (knob, nullptr) << name;
    return *knob;
}

inline juce::TextButton& buttonWithText (juce::Component& editor, const juce::String& text)
{
    auto* button = findChild<juce::TextButton> (editor, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
    EXPECT_NE (button, nullptr) << text;
    return *button;
}

inline RemovedButton& listenButton (juce::Component& editor)
{
    auto* button = findChild<RemovedButton> (editor, [] (RemovedButton& b) { return b.getName() == "Listen removed signal"; });
    EXPECT_NE (button, nullptr);
    return *button;
}

// The knob's read-out, the one label the slider owns.
inline juce::Label& readOutOf (juce::Slider& knob)
{
    auto* label = findChild<juce::Label> (knob, [] (juce::Label&) { return true; });
    EXPECT_NE (label, nullptr);
    return *label;
}

inline juce::MouseEvent mouseEventFor (juce::Component& target, juce::Point<float> position, int numberOfClicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, numberOfClicks, false };
}

// Lets posted messages (clicks, attachment updates, returns in text editors) arrive.
inline void dispatchMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// A button click as JUCE delivers it: posted, then handled on the message thread.
inline void click (juce::Button& button)
{
    button.triggerClick();
    dispatchMessages();
}

inline void tick (CalverinEditor& editor, int count = 1)
{
    for (int i = 0; i < count; ++i)
        editor.timerCallback();
}

inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// The window's picture painted the way the editor paints today and the way it painted
// before it cached anything, in that order.
struct PaintPair
{
    juce::Image cached, immediate;
};

inline PaintPair renderBothWays (CalverinEditor& editor)
{
    PaintPair pair;
    pair.cached = render (editor);
    editor.setImmediateModePaint (true);
    pair.immediate = render (editor);
    editor.setImmediateModePaint (false);
    return pair;
}

// The largest difference of any channel of any pixel, 0..255.
inline int maxChannelDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 255;

    const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        const auto* rowA = pixelsA.getLinePointer (y);
        const auto* rowB = pixelsB.getLinePointer (y);

        for (int i = 0; i < a.getWidth() * pixelsA.pixelStride; ++i)
            largest = std::max (largest, std::abs (static_cast<int> (rowA[i]) - static_cast<int> (rowB[i])));
    }

    return largest;
}

// The window pixel that covers canvas point (x, y) of the editor's 960 x 620 design.
inline juce::Colour canvasPixel (const juce::Image& image, const CalverinEditor& editor, float x, float y)
{
    const auto offset = editor.getUiOffset();
    const auto scale = editor.getUiScale();
    return image.getPixelAt (static_cast<int> (x * scale + offset.x), static_cast<int> (y * scale + offset.y));
}

inline juce::File renderFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                      .getParentDirectory()
                      .getChildFile ("editor-renders");
    folder.createDirectory();
    return folder;
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = renderFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace EditorTestSupport
