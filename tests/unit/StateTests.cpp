#include "ProcessorTestHelpers.h"
#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
const char* const allIds[] = { ParameterTable::reduction.id, ParameterTable::decay.id, ParameterTable::sensitivity.id,
                               ParameterTable::preserve.id, ParameterTable::output.id, ParameterTable::bypass.id };

std::vector<float> allValues (const CalverinProcessor& processor)
{
    std::vector<float> values;

    for (const auto* id : allIds)
        values.push_back (parameterValue (processor, id));

    return values;
}

juce::MemoryBlock stateBlock (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

void load (CalverinProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// A block made of the header and exactly the given text, in an allocation of its own
// size: under AddressSanitizer a read past the text is a read past the allocation.
std::vector<char> rawBlock (const std::string& text)
{
    std::vector<char> block (8 + text.size());
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
    std::memcpy (block.data(), "VC2!", 4);
    std::memcpy (block.data() + 4, &length, 4);
    std::copy (text.begin(), text.end(), block.begin() + 8);
    return block;
}

std::vector<char> savedFinding (const char* name)
{
    juce::MemoryBlock data;
    const auto file = juce::File (CALVERIN_SOURCE_DIR).getChildFile ("fuzz/regressions/state").getChildFile (name);
    EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
    const auto* bytes = static_cast<const char*> (data.getData());
    return { bytes, bytes + data.getSize() };
}

TEST (State, SavedValuesComeBackInAFreshInstance)
{
    CalverinProcessor original;
    setParameter (original, ParameterTable::reduction.id, 62.3f);
    setParameter (original, ParameterTable::decay.id, 1.27f);
    setParameter (original, ParameterTable::sensitivity.id, 12.5f);
    setParameter (original, ParameterTable::preserve.id, 3.0f);
    setParameter (original, ParameterTable::output.id, -7.4f);
    setParameter (original, ParameterTable::bypass.id, 1.0f);

    juce::MemoryBlock block;
    original.getStateInformation (block);

    CalverinProcessor restored;
    load (restored, block);
    EXPECT_EQ (allValues (restored), allValues (original));
}

TEST (State, BlockLayoutIsMagicLengthXmlAndATrailingZero)
{
    CalverinProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CalverinState");
    EXPECT_EQ (xml->getNumChildElements(), 6);

    for (const auto* id : allIds)
    {
        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("value"));
    }
}

TEST (State, MalformedBlocksChangeNothing)
{
    CalverinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, ParameterTable::output.id, 5.0f);
    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, std::vector<double> (512, 0.1));
    ASSERT_EQ (processor.getLearnState(), LearnState::capturing);
    const auto before = allValues (processor);

    const auto valid = stateBlock (R"(<CalverinState><PARAM id="output" value="-3"/></CalverinState>)");
    const auto withBytes = [&valid] (size_t offset, std::initializer_list<unsigned char> replacement) {
        auto block = valid;
        std::copy (replacement.begin(), replacement.end(), static_cast<unsigned char*> (block.getData()) + offset);
        return block;
    };
    const char notXml[] = "VC2!\x05\0\0\0<a<b>";

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withBytes (0, { 0x57 }) },
        { "zero length", withBytes (4, { 0, 0, 0, 0 }) },
        { "negative length", withBytes (4, { 0xff, 0xff, 0xff, 0xff }) },
        { "not xml", juce::MemoryBlock (notXml, sizeof (notXml)) },
        { "another root", stateBlock (R"(<OtherState><PARAM id="output" value="-3"/></OtherState>)") },
    };

    for (const auto& [what, block] : cases)
    {
        load (processor, block);
        EXPECT_EQ (allValues (processor), before) << what;
        EXPECT_EQ (processor.getLearnState(), LearnState::capturing) << what;
    }

    processor.releaseResources();
}

// Text that ends inside a character or entity reference, as a damaged or hostile file
// may, is ignored like any other text that does not parse, and is never read past.
TEST (State, TextCutInsideAReferenceChangesNothing)
{
    CalverinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, ParameterTable::output.id, 5.0f);
    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, std::vector<double> (512, 0.1));
    const auto before = allValues (processor);

    std::vector<std::pair<std::string, std::vector<char>>> cases = {
        { "found by the fuzzer", savedFinding ("hex-reference-cut-at-text-end") },
        { "as the fuzzer wrote it", savedFinding ("hex-reference-cut-at-text-end-as-found") },
    };
    const char* const places[] = {
        R"(<CalverinState><PARAM id="output" value=")",
        "<CalverinState>",
        R"(<CalverinState><PARAM id="output" value="-3"><x>)",
        R"(<CalverinState><PARAM id="output" value="-3"><x a=")",
    };

    for (const auto* place : places)
        for (const auto* reference : { "&#x", "&#", "&am", "&#x41", "&#65" })
            cases.emplace_back (std::string (place) + reference, rawBlock (std::string (place) + reference));

    for (const auto& [what, block] : cases)
    {
        processor.setStateInformation (block.data(), (int) block.size());
        EXPECT_EQ (allValues (processor), before) << what;
        EXPECT_EQ (processor.getLearnState(), LearnState::capturing) << what;
    }

    processor.releaseResources();
}

// References that are whole read as they always have, in values and in IDs.
TEST (State, WholeReferencesAreDecoded)
{
    CalverinProcessor processor;
    const auto block = rawBlock (R"(<?xml version="1.0" encoding="UTF-8"?><CalverinState>)"
                                 R"(<PARAM id="out&#x70;ut" value="&#x2d;2&#46;5"/><PARAM id="decay" value="&#49;&#x2E;5"/>)"
                                 R"(<PARAM id="a&amp;b&lt;&gt;&quot;&apos;" value="1"/></CalverinState>)");
    processor.setStateInformation (block.data(), (int) block.size());

    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::output.id), -2.5f);
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::decay.id), 1.5f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "a&b<>\"'"), nullptr) << "the unknown child is written back as it was read";
}

// A value's exponent is read in full however many digits it has, as the infinity or the
// zero it stands for, and so clamped to the range's end or read as zero; "nan", which no
// range holds, reads as any other text that is not a number.
TEST (State, ValuesWithExponentsOfAnyLengthAreRead)
{
    const std::pair<const char*, float> cases[] = {
        { "7e99999999999", 12.0f },          { "-7e+99999999999", -12.0f },      { "7e-99999999999", 0.0f },
        { "5e00000000000000000", 5.0f },     { "0.5e00000000000000001", 5.0f },  { "75.666e66666666666666e>", 12.0f },
        { "nan", 0.0f },                     { "  -NaN 74", 0.0f },             { "abc", 0.0f },
        { "inf", 12.0f },
    };

    for (const auto& [value, output] : cases)
    {
        CalverinProcessor processor;
        setParameter (processor, ParameterTable::output.id, 1.0f);
        load (processor, stateBlock (juce::String (R"(<CalverinState><PARAM id="output" value=")") + value + R"("/></CalverinState>)"));
        EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::output.id), output) << value;
    }
}

// An attribute named "base64:..." would be read as bytes, the count in front of its
// characters allocated first: the plug-in writes none, and one changes nothing.
TEST (State, BinaryAttributesChangeNothing)
{
    CalverinProcessor processor;
    setParameter (processor, ParameterTable::output.id, 1.0f);

    for (const auto* binary : { "-1.AAAA", "-2147483648.AAAA", "2000000000.AAAA", "0.", "3.AAAA" })
    {
        load (processor, stateBlock (juce::String (R"(<CalverinState><PARAM id="output" value="3"/><PARAM id="x" base64:data=")")
                                     + binary + R"("/></CalverinState>)"));
        EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::output.id), 1.0f) << binary;
    }
}

TEST (State, RootNameIsMatchedIgnoringCaseAndValuesAreSnapped)
{
    CalverinProcessor processor;
    setParameter (processor, ParameterTable::output.id, 4.0f);
    setParameter (processor, ParameterTable::reduction.id, 10.0f);

    load (processor, stateBlock (R"(<calverinstate>
        <PARAM id="decay" value="0.6789"/><PARAM id="sensitivity" value="30"/>
        <PARAM id="preserve" value="250"/><PARAM id="reduction"/><PARAM id="unknown" value="1"/>
        </calverinstate>)"));

    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::decay.id), 0.68f);
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::sensitivity.id), 30.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::preserve.id), 100.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::reduction.id), 45.0f) << "a child without value resets";
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::output.id), 4.0f) << "no child keeps the value";

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CalverinState");
    EXPECT_NE (xml->getChildByAttribute ("id", "unknown"), nullptr) << "unknown children are written back";
    EXPECT_EQ (xml->getChildByAttribute ("id", ParameterTable::output.id)->getDoubleAttribute ("value"), 4.0);

    load (processor, stateBlock (R"(<CalverinState><PARAM id="output" value="30"/></CalverinState>)"));
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::output.id), 12.0f);
}

TEST (State, LongerLengthFieldParsesTheBytesPresent)
{
    CalverinProcessor processor;
    auto block = stateBlock (R"(<CalverinState><PARAM id="output" value="-6"/></CalverinState>)");
    const auto huge = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7ffffff0);
    std::memcpy (static_cast<char*> (block.getData()) + 4, &huge, 4);

    load (processor, block);
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::output.id), -6.0f);
}

TEST (State, AValidRestoreCancelsLearningAndListening)
{
    CalverinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, std::vector<double> (5120, 0.1));
    ASSERT_EQ (processor.getLearnState(), LearnState::capturing);
    ASSERT_GT (processor.getLearnProgress(), 0.0f);
    processor.listenRemoved = true;

    load (processor, stateBlock (R"(<CalverinState><PARAM id="output" value="1"/></CalverinState>)"));
    EXPECT_EQ (processor.getLearnState(), LearnState::cancelled);
    EXPECT_FALSE (processor.listenRemoved.load());

    processAll<float> (processor, std::vector<double> (512, 0.1));
    EXPECT_EQ (processor.getLearnState(), LearnState::cancelled);
    EXPECT_EQ (processor.getLearnProgress(), 0.0f);
    processor.releaseResources();
}
} // namespace
