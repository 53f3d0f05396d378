#pragma once

#include "../parameters/ParameterTable.h"

#include <juce_graphics/juce_graphics.h>

// Where everything sits on the editor's 960 x 620 design canvas. Placing the children,
// painting the face and choosing what a timer tick repaints all read these rectangles,
// so the three can never disagree.
namespace EditorLayout
{
inline constexpr float canvasWidth = 960.0f;
inline constexpr float canvasHeight = 620.0f;
inline constexpr int numKnobs = static_cast<int> (ParameterTable::numKnobs);

using Area = juce::Rectangle<float>;

inline const Area plate { 16.0f, 12.0f, 928.0f, 596.0f };
inline const Area title { 42.0f, 28.0f, 665.0f, 35.0f };
inline const Area subtitle { 43.0f, 64.0f, 655.0f, 16.0f };

// The clip lamps' group: the caption, both lamps and their letters.
inline const Area clipLamps { 760.0f, 30.0f, 90.0f, 49.0f };
inline const Area clipCaption { 760.0f, 30.0f, 90.0f, 14.0f };

// Clip lamp c (0 left, 1 right): the bezel, the light inside it and its letter below.
[[nodiscard]] inline Area clipLampBezel (int c) { return { 780.0f + 39.0f * static_cast<float> (c), 50.0f, 11.0f, 11.0f }; }
[[nodiscard]] inline Area clipLampLight (int c) { return clipLampBezel (c).reduced (2.0f); }
[[nodiscard]] inline Area clipLampLetter (int c) { return { 778.0f + 39.0f * static_cast<float> (c), 66.0f, 15.0f, 13.0f }; }

inline const Area statusPanel { 42.0f, 92.0f, 876.0f, 58.0f };
inline const juce::Rectangle<int> statusTitle { 177, 100, 467, 19 };
inline const juce::Rectangle<int> statusExplanation { 177, 123, 467, 16 };
inline const Area progressBar { 177.0f, 145.0f, 467.0f, 2.0f }; // full length; drawn as long as the progress
// Everything the status panel changes between ticks: both lines and the bar.
inline const Area statusLines = statusTitle.toFloat().getUnion (progressBar);

inline const Area learnButton { 55.0f, 105.0f, 108.0f, 30.0f };
inline const Area listenButton { 655.0f, 105.0f, 132.0f, 30.0f };
inline const Area bypassButton { 799.0f, 105.0f, 105.0f, 30.0f };

// Knob column i: the engraved cell with caption and hint, and the knob inside it.
[[nodiscard]] inline Area knobCell (int i) { return { 42.0f + 176.0f * static_cast<float> (i), 170.0f, 168.0f, 230.0f }; }
[[nodiscard]] inline Area knobCaption (int i) { return knobCell (i).withY (182.0f).withHeight (18.0f); }
[[nodiscard]] inline Area knobHint (int i) { return knobCell (i).withY (383.0f).withHeight (14.0f); }
[[nodiscard]] inline Area knob (int i) { return { knobCell (i).getX() + 8.0f, 208.0f, 152.0f, 164.0f }; }

inline const Area hintLine { 42.0f, 407.0f, 876.0f, 14.0f };

inline const Area spectrumPanel { 42.0f, 432.0f, 876.0f, 126.0f };
inline const Area spectrumTitle { 55.0f, 437.0f, 190.0f, 14.0f };
// The plot: 20 Hz .. 20 kHz across, 0 dB at the top, -90 dB at the bottom.
inline const Area spectrumPlot { 77.0f, 459.0f, 818.0f, 76.0f };
// The plot with a margin in which the panel shows nothing but its ground, the grid and
// the curves: clear of the title, the legend, the scale labels and the panel's outline.
inline const Area spectrumPlotGround { 72.0f, 452.0f, 844.0f, 86.0f };

inline const Area aboutButton { 38.0f, 578.0f, 74.0f, 24.0f };
inline const Area donationLink { 123.0f, 578.0f, 85.0f, 24.0f };
inline const Area footerHint { 263.0f, 582.0f, 435.0f, 16.0f };
inline const Area footerVersion { 741.0f, 582.0f, 176.0f, 16.0f };
} // namespace EditorLayout
