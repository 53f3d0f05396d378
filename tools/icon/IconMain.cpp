// calverin-icon: paints the application icon with the editor's own painters (the
// lacquered plate, its screws and a knob) and writes it as PNG files in the hicolor
// theme's layout, at the sizes desktops look for:
//   calverin-icon OUTPUT_FOLDER  ->  OUTPUT_FOLDER/<size>x<size>/apps/calverin.png

#include "style/CalverinLookAndFeel.h"
#include "style/Painters.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdio>

namespace
{
constexpr float designSize = 128.0f; // the icon is laid out in this frame and scaled to each size
constexpr std::array<int, 9> iconSizes { 16, 22, 24, 32, 48, 64, 128, 256, 512 };

// The knob's pointer position (0..1 of its travel) and the editor's knob travel.
constexpr float knobPosition = 0.7f;
constexpr float knobStartAngle = 1.25f * juce::MathConstants<float>::pi;
constexpr float knobEndAngle = 2.75f * juce::MathConstants<float>::pi;

void paintIcon (juce::Graphics& g, bool withScrews)
{
    drawPlate (g, { 4.0f, 4.0f, designSize - 8.0f, designSize - 8.0f });

    // Screws are a few pixels wide; below 48 pixels they would only blur the corners.
    if (withScrews)
        for (const auto screw : { juce::Point<float> { 19.0f, 19.0f }, juce::Point<float> { 109.0f, 19.0f },
                                  juce::Point<float> { 19.0f, 109.0f }, juce::Point<float> { 109.0f, 109.0f } })
            drawScrew (g, screw, 0.4f);

    // The knob's grip takes 0.66 of its radius, and the radius 0.42 of its box: a box of
    // 1.3 design sizes gives a grip that nearly fills the plate.
    constexpr float knobBox = 1.3f * designSize;
    constexpr int knobOrigin = static_cast<int> (0.5f * (designSize - knobBox));
    CalverinLookAndFeel::drawKnobMovingParts (g, knobOrigin, knobOrigin, static_cast<int> (knobBox), static_cast<int> (knobBox),
                                              knobPosition, knobStartAngle, knobEndAngle);
}

[[nodiscard]] juce::Image renderIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (size) / designSize));
    paintIcon (g, size >= 48);
    return image;
}

[[nodiscard]] bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return false;

    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "Usage: calverin-icon OUTPUT_FOLDER\n");
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    for (const auto size : iconSizes)
    {
        const auto file = folder.getChildFile (juce::String (size) + "x" + juce::String (size)).getChildFile ("apps/calverin.png");

        if (! writePng (renderIcon (size), file))
        {
            std::fprintf (stderr, "calverin-icon: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
