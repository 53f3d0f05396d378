#include "Painters.h"

#include "Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

juce::Font makeArialFont (float height, int styleFlags)
{
    return juce::Font ("Arial", height, styleFlags);
}

juce::Font makeConsolasFont (float height)
{
    return { "Consolas", "Regular", height };
}

void drawEngravedText (juce::Graphics& g, const juce::String& text, int width, int height,
                       bool highlighted, bool down, EngravedFit fit)
{
    const auto alpha = down ? 166 : (highlighted ? 255 : 178);

    g.setFont (makeArialFont (std::max (0.57f * static_cast<float> (height), 11.0f), juce::Font::bold));
    g.setColour (Palette::withAlpha (Palette::ink, alpha));

    if (fit == EngravedFit::squeezed)
        g.drawFittedText (text, { 3, 0, std::max (width - 6, 0), std::max (height, 0) }, juce::Justification::centred, 1);
    else
        g.drawText (text, juce::Rectangle<int> { width, height }.toFloat(), juce::Justification::centred, true);

    if (highlighted)
    {
        const auto underlineY = static_cast<float> (height) - 3.0f;
        g.drawLine (8.0f, underlineY, static_cast<float> (width) - 8.0f, underlineY, 0.7f);
    }
}

void drawPlate (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    juce::ColourGradient lacquer (Palette::lacquerRed, x, y, Palette::lacquerShade, x + w, y + h, false);
    lacquer.addColour (0.24, Palette::oxblood.brighter (0.05f));
    lacquer.addColour (0.68, Palette::oxblood);
    g.setGradientFill (lacquer);
    g.fillRoundedRectangle (area, 4.0f);

    const juce::Graphics::ScopedSaveState clipped (g);
    juce::Path outline;
    outline.addRoundedRectangle (area, 4.0f);
    g.reduceClipRegion (outline);

    // A fixed linear-congruential sequence gives every row its own faint alpha; the
    // pattern depends only on the row, so equal plates get equal textures. Each hairline,
    // 0.55 thick and centred on its row, is filled as the rectangle a butt-ended line
    // covers: the same pixels at less than half the cost of stroking, and the texture is
    // most of the face's paint time.
    constexpr float hairline = 0.55f;
    const auto rows = static_cast<int> (h);

    for (int i = 0; i < rows; ++i)
    {
        const auto seed = static_cast<std::uint32_t> (4294898527u - 432627u * static_cast<std::uint32_t> (i));
        const auto n = static_cast<int> ((seed >> 16) & 0xfu);
        const auto base = (i % 3 == 0) ? Palette::shadow : Palette::ink;
        g.setColour (base.withAlpha (static_cast<float> (n) * 0.001f + 0.012f));
        g.fillRect (juce::Rectangle<float> { x, y + static_cast<float> (i) - 0.5f * hairline, w, hairline });
    }

    g.setColour (Palette::withAlpha (Palette::ink, 36));
    g.drawRoundedRectangle (x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 3.0f, 0.8f);

    g.setColour (Palette::withAlpha (Palette::shadow, 166));
    g.drawRoundedRectangle (area, 4.0f, 1.8f);

    g.setColour (Palette::withAlpha (Palette::ink, 31));
    g.drawLine (x + 4.0f, y + 2.0f, x + w - 4.0f, y + 2.0f, 1.0f);
}

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float angle)
{
    const auto sx = centre.x;
    const auto sy = centre.y;

    g.setColour (Palette::withAlpha (Palette::shadow, 140));
    g.fillEllipse (sx - 7.5f, sy - 6.0f, 15.0f, 15.0f);

    g.setGradientFill (juce::ColourGradient (Palette::metal.brighter (0.35f), sx - 4.0f, sy - 5.0f,
                                             Palette::metal.darker (0.6f), sx + 5.0f, sy + 6.0f, false));
    g.fillEllipse (sx - 6.5f, sy - 6.5f, 13.0f, 13.0f);

    g.setColour (Palette::withAlpha (Palette::shadow, 191));
    g.drawEllipse (sx - 6.5f, sy - 6.5f, 13.0f, 13.0f, 0.8f);

    juce::Path slot;
    slot.addRoundedRectangle (-4.8f, -1.0f, 9.6f, 2.0f, 0.6f);
    g.setColour (Palette::panelDark);
    g.fillPath (slot, juce::AffineTransform::rotation (angle).translated (sx, sy));

    g.setColour (Palette::withAlpha (Palette::ink, 51));
    g.drawEllipse (sx - 5.7f, sy - 5.7f, 11.4f, 11.4f, 0.6f);
}

juce::Rectangle<int> placeInFrame (juce::Rectangle<float> designArea, float scale, float offsetX, float offsetY) noexcept
{
    // nearbyint follows the default rounding mode, round-half-to-even. The products stay
    // in float so that, for example, 50 * 0.85f lands on the tie 42.5 and goes to 42.
    const auto snap = [] (float value) { return static_cast<int> (std::nearbyint (value)); };

    return { snap (designArea.getX() * scale + offsetX),
             snap (designArea.getY() * scale + offsetY),
             snap (designArea.getWidth() * scale),
             snap (designArea.getHeight() * scale) };
}
