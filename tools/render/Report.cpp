#include "Report.h"

#include "files/FileStreams.h"
#include "parameters/ParameterTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace
{
// Rounded for people reading the file: a float's 0.9 would otherwise read 0.8999999761581421.
[[nodiscard]] juce::var rounded (double value, int decimals)
{
    const auto scale = std::pow (10.0, decimals);
    return std::round (value * scale) / scale;
}

template <typename Value>
[[nodiscard]] juce::var orNull (const std::optional<Value>& value, int decimals)
{
    return value.has_value() ? rounded ((double) *value, decimals) : juce::var();
}

[[nodiscard]] juce::var textOrNull (const juce::String& text)
{
    return text.isEmpty() ? juce::var() : juce::var (text);
}

[[nodiscard]] juce::var settingsObject (const RenderOutcome& outcome)
{
    auto* settings = new juce::DynamicObject();

    for (const auto& [id, value] : outcome.parameterValues)
    {
        const auto* entry = ParameterTable::find (id.toRawUTF8());

        if (entry != nullptr && entry->kind == ParameterTable::Kind::toggle)
            settings->setProperty (id, value > 0.5f);
        else
            settings->setProperty (id, rounded (value, 3));
    }

    return juce::var (settings);
}

void addLearning (juce::DynamicObject& object, const std::optional<LearnOutcome>& learning)
{
    const auto learned = learning.has_value() && learning->verdict == LearnVerdict::learned;
    object.setProperty ("learnedDecay", learned ? rounded (learning->decaySeconds, 2) : juce::var());
    object.setProperty ("learnResult", learning.has_value() ? juce::var (TakeLearning::describe (*learning)) : juce::var());

    if (! learning.has_value())
    {
        for (const auto* key : { "learnFromSeconds", "learnSeconds", "learnSilenceSeconds", "learnCaptures", "learnCapturesWithDecay",
                                 "learnDecaySpread", "learnCaptureDecays" })
            object.setProperty (key, {});

        return;
    }

    juce::Array<juce::var> decays;

    for (const auto& decay : learning->captureDecays)
        decays.add (orNull (decay, 3));

    const auto smallest = learning->smallestDecay();
    const auto largest = learning->largestDecay();

    object.setProperty ("learnFromSeconds", rounded (learning->sectionStartSeconds, 3));
    object.setProperty ("learnSeconds", rounded (learning->sectionSeconds, 3));
    object.setProperty ("learnSilenceSeconds", rounded (learning->silenceSeconds, 3));
    object.setProperty ("learnCaptures", (int) learning->captureDecays.size());
    object.setProperty ("learnCapturesWithDecay", learning->capturesWithDecay());
    object.setProperty ("learnDecaySpread", smallest.has_value() ? rounded (*largest - *smallest, 3) : juce::var());
    object.setProperty ("learnCaptureDecays", decays);
}
// A device or pipe named as the report (/dev/stdout, a FIFO) gets the text where it is.
[[nodiscard]] juce::String writeInPlace (const juce::File& file, const juce::String& text)
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const auto* data = text.toRawUTF8();
    auto left = text.getNumBytesAsUTF8();
    auto written = descriptor >= 0;

    while (written && left > 0)
    {
        const auto count = ::write (descriptor, data, left);

        if (count < 0 && errno == EINTR)
            continue;

        written = count > 0;
        data += written ? count : 0;
        left -= written ? (size_t) count : 0;
    }

    const auto closed = descriptor < 0 || ::close (descriptor) == 0;
    return written && closed ? juce::String() : "cannot write the report '" + file.getFullPathName() + "'";
}
} // namespace

void FileReport::setInput (const juce::AudioFormatReader& reader)
{
    sampleRate = reader.sampleRate;
    channels = (int) reader.numChannels;
    durationSeconds = (double) reader.lengthInSamples / reader.sampleRate;
}

juce::var FileReport::toVar() const
{
    auto* object = new juce::DynamicObject();
    const juce::var result (object);

    object->setProperty ("input", input);
    object->setProperty ("output", textOrNull (output));
    object->setProperty ("sampleRate", orNull (sampleRate, 0));
    object->setProperty ("channels", channels.has_value() ? juce::var (*channels) : juce::var());
    object->setProperty ("durationSeconds", orNull (durationSeconds, 6));
    addLearning (*object, outcome.has_value() ? outcome->learning : std::nullopt);

    const auto processed = outcome.has_value() && ! outcome->parameterValues.empty();
    object->setProperty ("settings", processed ? settingsObject (*outcome) : juce::var());
    object->setProperty ("latencySamples", processed ? juce::var (outcome->latencySamples) : juce::var());
    object->setProperty ("clippedSamples", processed ? juce::var (outcome->clippedSamples) : juce::var());
    juce::Array<juce::var> warningList;

    for (const auto& warning : warnings)
        warningList.add (warning);

    object->setProperty ("warnings", warningList);
    object->setProperty ("error", textOrNull (error));
    return result;
}

juce::String writeReport (const juce::File& file, const juce::Array<juce::var>& objects)
{
    const auto text = juce::JSON::toString (juce::var (objects), false) + "\n";

    if (isWrittenInPlace (file))
        return writeInPlace (file, text);

    const auto folder = file.getParentDirectory();

    if (! createFolder (folder))
        return "cannot create folder '" + folder.getFullPathName() + "' for the report";

    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (! temporary.getFile().replaceWithText (text, false, false, "\n") || ! temporary.overwriteTargetFileWithTemporary())
        return "cannot write the report '" + file.getFullPathName() + "'";

    return {};
}
