/*
 * Pins down the parameters as a host sees them: order, identifiers, ranges, defaults, texts and
 * the mapping between real and normalised values. One test compares them with literal values and
 * another with the parameter table, so an edit to the table alone passes the second but fails the
 * first. The remaining tests follow single values through the skew of Decay, the snapping of typed
 * text and the threshold of Bypass.
 */
#include "ProcessorTestHelpers.h"
#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

namespace
{
TEST (Parameters, SixParametersInHostOrderWithTheirDefaultsAndTexts)
{
    CalverinProcessor processor;

    // Written out by hand instead of read from the table, so that a changed identifier, range or
    // default is noticed. Bypass is the sixth parameter and is checked separately below, as it has
    // another type.
    const struct
    {
        const char* id;
        const char* name;
        float start, end, defaultValue;
        const char* text;
    } expected[] = {
        { "reduction", "Reduction", 0.0f, 100.0f, 45.0f, "45.0" },
        { "decay", "Decay", 0.1f, 3.0f, 0.6f, "0.60" },
        { "sensitivity", "Sensitivity", 0.0f, 100.0f, 50.0f, "50.0" },
        { "preserve", "Preserve", 0.0f, 100.0f, 75.0f, "75.0" },
        { "output", "Output", -12.0f, 12.0f, 0.0f, "0.0" },
    };

    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 6);

    for (int i = 0; i < 5; ++i)
    {
        const auto& row = expected[i];
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (hostParameters[i]);
        ASSERT_NE (parameter, nullptr) << row.id;
        // The host interface works with normalised values, so getText is given getValue() and not
        // the real value from get(). For Decay, 0.5 has to read "0.60".
        const juce::AudioProcessorParameter& asHostSeesIt = *parameter;
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->range.start, row.start);
        EXPECT_EQ (parameter->range.end, row.end);
        EXPECT_FLOAT_EQ (parameter->get(), row.defaultValue);
        EXPECT_EQ (asHostSeesIt.getText (asHostSeesIt.getValue(), 100), row.text);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
    }

    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (hostParameters[5]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "bypass");
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_FALSE (bypass->get());
    // The parameter tree stores a toggle as a float, with 0 for off.
    EXPECT_EQ (parameterValue (processor, ParameterTable::bypass.id), 0.0f);
    EXPECT_EQ (processor.parameters.state.getType().toString(), "CalverinState");
}

// The host's parameters are built from the parameter table, entry by entry.
TEST (Parameters, TheLayoutIsTheParameterTableInOrder)
{
    CalverinProcessor processor;
    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ ((size_t) hostParameters.size(), ParameterTable::count);

    for (size_t i = 0; i < ParameterTable::count; ++i)
    {
        const auto& entry = *ParameterTable::all[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[(int) i]);
        ASSERT_NE (parameter, nullptr) << entry.id;
        EXPECT_EQ (parameter->paramID, entry.id);
        EXPECT_EQ (parameter->getName (100), entry.name);
        EXPECT_EQ (parameter->getVersionHint(), ParameterTable::versionHint);
        // Both sides are booleans, so this fails for a toggle built as a float parameter as well
        // as for a float built as a toggle.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr,
                   entry.kind == ParameterTable::Kind::toggle)
            << entry.id;
        // The host default is normalised and has to be converted back before it can be compared
        // with the table, which holds real units.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), entry.defaultValue) << entry.id;

        // The remaining checks concern minimum, maximum, step and skew, which are compared for
        // float parameters only.
        if (entry.kind == ParameterTable::Kind::toggle)
            continue;

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, entry.minimum) << entry.id;
        EXPECT_EQ (range.end, entry.maximum) << entry.id;
        EXPECT_EQ (range.interval, entry.step) << entry.id;
        // A skew centre of 0 stands for a linear range, whose middle is the mean: -12 and 12 give
        // 0. Otherwise the centre itself must land on 0.5. An entry therefore cannot ask for a
        // skew around the value 0.
        const auto middle = entry.skewCentre != 0.0f ? entry.skewCentre : 0.5f * (entry.minimum + entry.maximum);
        EXPECT_NEAR (range.convertTo0to1 (middle), 0.5f, 1.0e-6f) << entry.id;
    }
}

TEST (Parameters, DecayIsSkewedAroundSixTenthsOfASecond)
{
    CalverinProcessor processor;
    const auto* decay = processor.parameters.getParameter (ParameterTable::decay.id);

    // The normalised value is ((seconds - 0.1) / 2.9) raised to the skew. For 1.0 s this is 0.3103
    // to the power 0.3943, about 0.630. The ends have no tolerance because they must map to
    // exactly 0 and 1.
    const struct
    {
        float seconds, normalised, tolerance;
    } points[] = {
        { 0.1f, 0.0f, 0.0f },
        { 0.6f, 0.5f, 1.0e-6f },
        { 3.0f, 1.0f, 0.0f },
        { 0.3f, 0.348f, 1.0e-3f },
        { 1.0f, 0.630f, 1.0e-3f },
        { 1.5f, 0.750f, 1.0e-3f },
        { 2.0f, 0.846f, 1.0e-3f },
    };

    for (const auto& p : points)
        EXPECT_NEAR (decay->convertTo0to1 (p.seconds), p.normalised, p.tolerance) << p.seconds;

    // The skew that puts 0.6 s in the middle is log (0.5) / log (0.5 / 2.9), where 0.5 in the
    // second logarithm is 0.6 - 0.1.
    EXPECT_NEAR (processor.parameters.getParameterRange (ParameterTable::decay.id).skew, 0.394314f, 1.0e-6f);
}

TEST (Parameters, TypedTextIsSnappedToTheStepAndClampedToTheRange)
{
    CalverinProcessor processor;
    auto* output = processor.parameters.getParameter (ParameterTable::output.id);

    // The step is 0.1, so 7.77 goes up to 7.8 and -0.04 goes to 0; 20 and -30 lie outside the
    // range and stop at its ends.
    const struct
    {
        const char* typed;
        float expected;
    } cases[] = {
        { "7.77", 7.8f },
        { "20", 12.0f },
        { "-30", -12.0f },
        { "-0.04", 0.0f },
    };

    for (const auto& c : cases)
    {
        // getValueForText returns a normalised value, which is what setValueNotifyingHost expects;
        // the check below reads the result back in real units.
        output->setValueNotifyingHost (output->getValueForText (c.typed));
        EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::output.id), c.expected) << c.typed;
    }
}

TEST (Parameters, TheAudioThreadSeesBypassOnlyAboveOneHalf)
{
    CalverinProcessor processor;
    auto* bypass = processor.getBypassParameter();

    // A host may send any value between 0 and 1, yet the stored value must be a clean 0 or 1, or a
    // 0.4 would read as a partial bypass.
    bypass->setValueNotifyingHost (0.4f);
    EXPECT_EQ (parameterValue (processor, ParameterTable::bypass.id), 0.0f);
    bypass->setValueNotifyingHost (0.6f);
    EXPECT_EQ (parameterValue (processor, ParameterTable::bypass.id), 1.0f);
}
} // namespace
