/*
 * Builds, places and paints the about card and turns three gestures into one close request.
 * resized() fits the 960 x 410 frame to the overlay and stores a scale and two offsets; paint()
 * and getCardBounds() reuse these, so the drawn card and the click area agree only after a layout.
 * The child components are placed by the same numbers but not by paint()'s transform, so their
 * bounds and fonts are set again on each resize.
 */
#include "AboutOverlay.h"

#include "CalverinIdentity.h"
#include "Painters.h"
#include "Palette.h"

namespace
{
constexpr float frameWidth = 960.0f;
constexpr float frameHeight = 410.0f;
const juce::Rectangle<float> cardArea { 272.0f, 55.0f, 456.0f, 300.0f };
const juce::Rectangle<float> cardShadow { 276.0f, 62.0f, 458.0f, 300.0f };
} // namespace

// closeAction must hold a callable: the button, the mouse and the key handler all call it without
// a check.
AboutOverlay::AboutOverlay (std::function<void()> closeAction)
    : onClose (std::move (closeAction)),
      websiteLink (Identity::makerWebsiteHost, juce::URL (Identity::makerWebsiteUrl))
{
    setName (juce::String ("About ") + Identity::productName);
    setWantsKeyboardFocus (true);

    const juce::String texts[] { Identity::productName,
                                 juce::String ("VERSION ") + Identity::productVersion,
                                 juce::String ("Designed and built by ") + Identity::makerName };

    // The texts are matched to the labels by index, and resized() places them by the same index,
    // so both arrays and the placing must keep one order and length.
    for (size_t i = 0; i < infoLabels.size(); ++i)
    {
        auto& label = infoLabels[i];
        label.setText (texts[i], juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, Palette::ink);
        // Clicks on the texts count as clicks on the card, which keep the overlay open.
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }

    closeButton.onClick = [this] { onClose(); };
    addAndMakeVisible (closeButton);
    addAndMakeVisible (donationLink);

    websiteLink.setColour (juce::HyperlinkButton::textColourId, Palette::ink);
    websiteLink.setTooltip (juce::String ("Visit ") + Identity::makerName + " on the web");
    addAndMakeVisible (websiteLink);
}

// Must mirror the transform in paint(): scale first, then offset. In a 1920 x 820 overlay the
// scale is 2 and uiOffsetX is -40, so the card's left edge is -40 + 272 * 2 = 504 and its right
// edge 1416, centred on 960.
juce::Rectangle<float> AboutOverlay::getCardBounds() const noexcept
{
    return { uiOffsetX + cardArea.getX() * uiScale, uiOffsetY + cardArea.getY() * uiScale,
             cardArea.getWidth() * uiScale, cardArea.getHeight() * uiScale };
}

void AboutOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! getCardBounds().contains (event.position))
        onClose();
}

void AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (Palette::withAlpha (Palette::shadow, 184));
    // The dimming above covers the component in its own pixels; from here on, coordinates are
    // frame units, including those of the clip test.
    g.addTransform (juce::AffineTransform::scale (uiScale).translated (uiOffsetX, uiOffsetY));

    // The editor's live parts show dimmed through the overlay and repaint it where they
    // change; the card is drawn only when such a repaint reaches it.
    if (! g.clipRegionIntersects (cardArea.getUnion (cardShadow).expanded (2.0f).getSmallestIntegerContainer()))
        return;

    g.setColour (Palette::withAlpha (Palette::shadow, 166));
    g.fillRoundedRectangle (cardShadow, 6.0f);

    drawPlate (g, cardArea);

    // Each screw sits 13 units in from both edges of its card corner, such as 272 + 13 = 285 and
    // 55 + 13 = 68.
    for (const auto screw : { juce::Point<float> { 285.0f, 68.0f }, juce::Point<float> { 715.0f, 68.0f },
                              juce::Point<float> { 285.0f, 342.0f }, juce::Point<float> { 715.0f, 342.0f } })
        drawScrew (g, screw, 0.3f);

    g.setColour (Palette::withAlpha (Palette::ink, 89));
    g.drawLine (301.0f, 119.0f, 699.0f, 119.0f, 0.8f);
    g.drawLine (301.0f, 271.0f, 699.0f, 271.0f, 0.8f);
}

bool AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    // Returning false leaves the key unconsumed, so it can travel on to the parent component.
    if (key.getKeyCode() != juce::KeyPress::escapeKey
        || modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    onClose();
    return true;
}

void AboutOverlay::resized()
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    // The smaller ratio keeps the whole frame height and width within the overlay; the spare space
    // on the other axis is split by the offsets below.
    uiScale = std::min (height / frameHeight, width / frameWidth);
    // The card's centre is at x = 500 of the frame: shifting the frame 20 units left
    // centres the card in the overlay.
    uiOffsetX = (width - frameWidth * uiScale) / 2.0f - 20.0f * uiScale;
    uiOffsetY = (height - frameHeight * uiScale) / 2.0f;

    const auto place = [this] (juce::Component& child, float x, float y, float w, float h) {
        child.setBounds (placeInFrame ({ x, y, w, h }, uiScale, uiOffsetX, uiOffsetY));
    };

    place (infoLabels[0], 299.0f, 82.0f, 402.0f, 28.0f);
    infoLabels[0].setFont (makeArialFont (24.0f * uiScale, juce::Font::bold));
    place (infoLabels[1], 299.0f, 128.0f, 402.0f, 28.0f);
    infoLabels[1].setFont (makeArialFont (14.0f * uiScale, juce::Font::plain));
    place (infoLabels[2], 299.0f, 165.0f, 402.0f, 28.0f);
    infoLabels[2].setFont (makeArialFont (14.0f * uiScale, juce::Font::plain));
    place (websiteLink, 299.0f, 197.0f, 402.0f, 28.0f);
    websiteLink.setFont (makeArialFont (14.0f * uiScale, juce::Font::plain), false, juce::Justification::centred);
    place (donationLink, 373.0f, 289.0f, 105.0f, 26.0f);
    place (closeButton, 529.0f, 289.0f, 97.0f, 26.0f);
}
