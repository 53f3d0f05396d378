#include "EditorTestSupport.h"

#include "CalverinIdentity.h"
#include "style/CalverinLookAndFeel.h"
#include "style/Painters.h"
#include "style/Palette.h"
#include "style/ValueLabel.h"

using namespace EditorTestSupport;

namespace
{
// A knob drawn alone, named as the caller says, over a range that holds every printed
// scale's values: only the printed scale can differ between names.
juce::Image renderKnob (CalverinLookAndFeel& lookAndFeel, const juce::String& name)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setName (name);
    knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    knob.setRange (-12.0, 100.0);
    knob.setValue (40.0, juce::dontSendNotification);
    knob.setBounds (0, 0, 152, 140);
    auto image = render (knob);
    knob.setLookAndFeel (nullptr);
    return image;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

struct AboutGeometry
{
    int width, height;
    float scale;
    juce::Rectangle<float> card;
    juce::Rectangle<int> closeButton;
    float titleHeight;
};

class AboutOverlayGeometryTest : public ::testing::TestWithParam<AboutGeometry>
{
};
} // namespace

TEST (StyleFonts, ArialAndConsolasResolveToInstalledFaces)
{
    // JUCE on Linux matches family names literally; scripts/install-font-aliases.py
    // installs the faces these names must find.
    EXPECT_TRUE (juce::Font::findAllTypefaceStyles ("Arial").contains ("Regular"));
    EXPECT_TRUE (juce::Font::findAllTypefaceStyles ("Arial").contains ("Bold"));
    EXPECT_TRUE (juce::Font::findAllTypefaceStyles ("Consolas").contains ("Regular"));

    const auto bold = makeArialFont (12.0f, juce::Font::bold);
    EXPECT_EQ (bold.getTypefacePtr()->getName(), "Arial");
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");
    EXPECT_FLOAT_EQ (bold.getHeight(), 12.0f);
}

TEST (StyleLookAndFeel, SetsTheFaceColours)
{
    const CalverinLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), Palette::ink);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxTextColourId), Palette::ink);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxHighlightColourId), Palette::lacquerRed);
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::textColourId), Palette::ink);
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::backgroundColourId), Palette::panelDark);
}

TEST (StyleLookAndFeel, KnobReadOutIsAMarkedValueLabel)
{
    CalverinLookAndFeel lookAndFeel;
    juce::Slider knob;
    const std::unique_ptr<juce::Label> label (lookAndFeel.createSliderTextBox (knob));

    EXPECT_NE (dynamic_cast<ValueLabel*> (label.get()), nullptr);
    EXPECT_TRUE (static_cast<bool> (label->getProperties()[CalverinLookAndFeel::vintageValueProperty()]));
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (label->getFont().getTypefaceName(), "Consolas");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), Palette::ink);
}

TEST (StyleLookAndFeel, OnlyMarkedLabelsGetTheReadOutWindow)
{
    CalverinLookAndFeel lookAndFeel;
    juce::Slider knob;
    const std::unique_ptr<juce::Label> readOut (lookAndFeel.createSliderTextBox (knob));
    juce::Label plain;

    for (auto* label : { readOut.get(), &plain })
    {
        label->setLookAndFeel (&lookAndFeel);
        label->setBounds (0, 0, 116, 24);
    }

    // Centre column, just above the bottom highlight: the window's gradient is nearly
    // 0xff322120 there; a plain label leaves its ground untouched.
    const auto window = render (*readOut).getPixelAt (2, 12);
    EXPECT_EQ (window.getAlpha(), 255);
    EXPECT_LT (window.getBrightness(), 0.2f);
    EXPECT_EQ (render (plain).getPixelAt (2, 12).getAlpha(), 0);

    for (auto* label : { readOut.get(), &plain })
        label->setLookAndFeel (nullptr);
}

TEST (StyleLookAndFeel, KnobScaleIsChosenByTheExactName)
{
    CalverinLookAndFeel lookAndFeel;
    const auto percent = renderKnob (lookAndFeel, "SENSITIVITY");

    EXPECT_TRUE (sameImage (renderKnob (lookAndFeel, "Decay"), percent));
    EXPECT_TRUE (sameImage (renderKnob (lookAndFeel, "output"), percent));
    EXPECT_FALSE (sameImage (renderKnob (lookAndFeel, "DECAY"), percent));
    EXPECT_FALSE (sameImage (renderKnob (lookAndFeel, "OUTPUT"), percent));
}

TEST (StyleValueLabel, TextEditorMatchesTheReadOut)
{
    CalverinLookAndFeel lookAndFeel;
    juce::Slider knob;

    struct Case
    {
        int labelHeight;
        float fontHeight;
    };

    for (const auto c : { Case { 24, 12.96f }, Case { 16, 11.0f } })
    {
        const std::unique_ptr<juce::Label> label (lookAndFeel.createSliderTextBox (knob));
        label->setBounds (0, 0, 116, c.labelHeight);
        label->setText ("45.0 %", juce::dontSendNotification);
        label->showEditor();
        auto* editor = label->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);

        EXPECT_EQ (editor->getFont().getTypefaceName(), "Consolas");
        EXPECT_NEAR (editor->getFont().getHeight(), c.fontHeight, 1e-4f);
        EXPECT_EQ (editor->getText(), "45.0 %");
        EXPECT_EQ (editor->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), Palette::panelDark);
        EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), Palette::ink);
        EXPECT_EQ (editor->findColour (juce::TextEditor::highlightColourId), Palette::lacquerRed);
        EXPECT_EQ (editor->findColour (juce::TextEditor::focusedOutlineColourId), Palette::metal);
        label->hideEditor (true);
    }
}

TEST_P (AboutOverlayGeometryTest, CentresTheCardAndScalesItsChildren)
{
    const auto& geometry = GetParam();
    AboutOverlay overlay ([] {});
    overlay.setBounds (0, 0, geometry.width, geometry.height);

    EXPECT_EQ (overlay.getCardBounds(), geometry.card);
    EXPECT_FLOAT_EQ (overlay.getCardBounds().getCentreX(), static_cast<float> (geometry.width) / 2.0f);
    EXPECT_FLOAT_EQ (overlay.getCardBounds().getCentreY(), static_cast<float> (geometry.height) / 2.0f);

    auto& close = buttonWithText (overlay, "CLOSE");
    EXPECT_EQ (close.getBounds(), geometry.closeButton);

    auto* title = findChild<juce::Label> (overlay, [] (juce::Label& l) { return l.getText() == Identity::productName; });
    ASSERT_NE (title, nullptr);
    EXPECT_FLOAT_EQ (title->getFont().getHeight(), geometry.titleHeight);
    EXPECT_TRUE (title->getFont().isBold());
}

INSTANTIATE_TEST_SUITE_P (StyleEditorSizes, AboutOverlayGeometryTest,
                          ::testing::Values (
                              AboutGeometry { 960, 620, 1.0f, { 252.0f, 160.0f, 456.0f, 300.0f }, { 509, 394, 97, 26 }, 24.0f },
                              AboutGeometry { 1440, 930, 1.5f, { 378.0f, 240.0f, 684.0f, 450.0f }, { 764, 591, 146, 39 }, 36.0f }));

TEST (StyleAboutOverlay, CarriesTheIdentityTexts)
{
    AboutOverlay overlay ([] {});
    EXPECT_EQ (overlay.getName(), "About Calverin");
    EXPECT_TRUE (overlay.getWantsKeyboardFocus());

    for (const auto* text : { "Calverin", "VERSION 1.3.2" })
        EXPECT_NE (findChild<juce::Label> (overlay, [&] (juce::Label& l) { return l.getText() == text; }), nullptr) << text;

    auto* credit = findChild<juce::Label> (overlay, [] (juce::Label& l) { return l.getText().contains (Identity::makerName); });
    ASSERT_NE (credit, nullptr);
    bool clicksOnLabel = true;
    bool clicksOnChildren = true;
    credit->getInterceptsMouseClicks (clicksOnLabel, clicksOnChildren);
    EXPECT_FALSE (clicksOnLabel);
    EXPECT_FALSE (clicksOnChildren);

    auto* website = findChild<juce::HyperlinkButton> (overlay, [] (juce::HyperlinkButton& b) {
        return b.getButtonText() == Identity::makerWebsiteHost;
    });
    ASSERT_NE (website, nullptr);
    EXPECT_EQ (website->getURL().toString (false), Identity::makerWebsiteUrl);
    EXPECT_TRUE (website->getTooltip().contains (Identity::makerName));

    auto* donate = findChild<VintageDonationLink> (overlay, [] (VintageDonationLink&) { return true; });
    ASSERT_NE (donate, nullptr);
    EXPECT_EQ (donate->getButtonText(), "DONATE");
    EXPECT_EQ (donate->getURL().toString (false), Identity::donationUrl);
    EXPECT_EQ (donate->getTooltip(), "Make a donation");
}

TEST (StyleAboutOverlay, ClosesOnClicksOutsideTheCardAndOnPlainEscape)
{
    int closeCount = 0;
    AboutOverlay overlay ([&] { ++closeCount; });
    overlay.setBounds (0, 0, 960, 620);

    struct Click
    {
        juce::Point<float> position;
        bool closes;
    };

    for (const auto c : { Click { { 480.0f, 310.0f }, false },  // card background
                          Click { { 480.0f, 202.0f }, false },  // on the title text
                          Click { { 252.0f, 160.0f }, false },  // top-left corner, inside
                          Click { { 708.0f, 300.0f }, true },   // right edge, outside
                          Click { { 480.0f, 100.0f }, true },   // dimmed area above
                          Click { { 100.0f, 310.0f }, true } }) // dimmed area beside
    {
        const auto before = closeCount;
        overlay.mouseDown (mouseEventFor (overlay, c.position));
        EXPECT_EQ (closeCount - before, c.closes ? 1 : 0) << c.position.toString();
    }

    struct Key
    {
        juce::KeyPress key;
        bool closes;
    };

    for (const auto& k : { Key { juce::KeyPress (juce::KeyPress::escapeKey), true },
                           Key { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
                           Key { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
                           Key { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
                           Key { juce::KeyPress (juce::KeyPress::returnKey), false } })
    {
        const auto before = closeCount;
        EXPECT_EQ (overlay.keyPressed (k.key), k.closes) << k.key.getTextDescription();
        EXPECT_EQ (closeCount - before, k.closes ? 1 : 0) << k.key.getTextDescription();
    }

    click (buttonWithText (overlay, "CLOSE"));
    EXPECT_EQ (closeCount, 5);
}
