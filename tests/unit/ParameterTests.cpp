#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{
TEST (Parameters, SixParametersInHostOrderWithTheirDefaultsAndTexts)
{
    CalverinProcessor processor;

    const struct
    {
        const char* id;
        const char* name;
        float start, end, defaultValue;
        const char* text;
    } expected[] = {
        { ParameterIds::reduction, "Reduction", 0.0f, 100.0f, 45.0f, "45.0" },
        { ParameterIds::decay, "Decay", 0.1f, 3.0f, 0.6f, "0.60" },
        { ParameterIds::sensitivity, "Sensitivity", 0.0f, 100.0f, 50.0f, "50.0" },
        { ParameterIds::preserve, "Preserve", 0.0f, 100.0f, 75.0f, "75.0" },
        { ParameterIds::output, "Output", -12.0f, 12.0f, 0.0f, "0.0" },
    };

    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 6);

    for (int i = 0; i < 5; ++i)
    {
        const auto& row = expected[i];
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (hostParameters[i]);
        ASSERT_NE (parameter, nullptr) << row.id;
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
    EXPECT_EQ (bypass->getParameterID(), ParameterIds::bypass);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_FALSE (bypass->get());
    EXPECT_EQ (parameterValue (processor, ParameterIds::bypass), 0.0f);
    EXPECT_EQ (processor.parameters.state.getType().toString(), "CalverinState");
}

TEST (Parameters, DecayIsSkewedAroundSixTenthsOfASecond)
{
    CalverinProcessor processor;
    const auto* decay = processor.parameters.getParameter (ParameterIds::decay);

    const struct
    {
        float seconds, normalised, tolerance;
    } points[] = { { 0.1f, 0.0f, 0.0f }, { 0.6f, 0.5f, 1.0e-6f }, { 3.0f, 1.0f, 0.0f },
                   { 0.3f, 0.348f, 1.0e-3f }, { 1.0f, 0.630f, 1.0e-3f }, { 1.5f, 0.750f, 1.0e-3f },
                   { 2.0f, 0.846f, 1.0e-3f } };

    for (const auto& p : points)
        EXPECT_NEAR (decay->convertTo0to1 (p.seconds), p.normalised, p.tolerance) << p.seconds;

    EXPECT_NEAR (processor.parameters.getParameterRange (ParameterIds::decay).skew, 0.394314f, 1.0e-6f);
}

TEST (Parameters, TypedTextIsSnappedToTheStepAndClampedToTheRange)
{
    CalverinProcessor processor;
    auto* output = processor.parameters.getParameter (ParameterIds::output);

    const struct
    {
        const char* typed;
        float expected;
    } cases[] = { { "7.77", 7.8f }, { "20", 12.0f }, { "-30", -12.0f }, { "-0.04", 0.0f } };

    for (const auto& c : cases)
    {
        output->setValueNotifyingHost (output->getValueForText (c.typed));
        EXPECT_FLOAT_EQ (parameterValue (processor, ParameterIds::output), c.expected) << c.typed;
    }
}

TEST (Parameters, TheAudioThreadSeesBypassOnlyAboveOneHalf)
{
    CalverinProcessor processor;
    auto* bypass = processor.getBypassParameter();

    bypass->setValueNotifyingHost (0.4f);
    EXPECT_EQ (parameterValue (processor, ParameterIds::bypass), 0.0f);
    bypass->setValueNotifyingHost (0.6f);
    EXPECT_EQ (parameterValue (processor, ParameterIds::bypass), 1.0f);
}
} // namespace
