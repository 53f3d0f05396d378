#include "SettingsFile.h"

#include "CalverinIdentity.h"
#include "processor/StateXml.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>

namespace
{
// Far above any settings file the app writes (a state is a few hundred bytes).
constexpr juce::int64 largestSettingsFile = 16 * 1024 * 1024;

// The framework's base64 block is "<byte count>.<characters>": it allocates the count
// before decoding, read as an int (a minus sign or more digits than an int holds would
// allocate gigabytes or throw). A sound count is no more than its characters can fill.
[[nodiscard]] bool isSoundBase64Block (const juce::String& block)
{
    const auto dot = block.indexOfChar ('.');
    const auto count = block.substring (0, dot);

    if (dot <= 0 || dot > 9 || ! count.containsOnly ("0123456789"))
        return false;

    const auto characters = (juce::int64) block.length() - dot - 1;
    return count.getLargeIntValue() * 8 <= characters * 6;
}

// The values the framework decodes as base64 when the app starts.
[[nodiscard]] juce::String damageInValues (const juce::XmlElement& properties)
{
    for (const auto* value : properties.getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState" && ! isSoundBase64Block (value->getStringAttribute ("val")))
            return "its saved state is not whole";

    return {};
}
} // namespace

namespace SettingsFile
{
juce::File location()
{
    // As the framework's standalone application sets its storage up.
    juce::PropertiesFile::Options options;
    options.applicationName = Identity::productName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#endif
    return options.getDefaultFile();
}

juce::String damageIn (const juce::File& settings)
{
    if (! settings.existsAsFile())
        return {};

    if (settings.getSize() > largestSettingsFile)
        return "it is larger than any settings file the app writes";

    juce::MemoryBlock bytes;

    if (! settings.loadFileAsData (bytes))
        return {};

    // The app writes its settings as XML; the framework would read other forms too.
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();
    const auto properties = StateXml::isPlainXmlText (text, size) ? StateXml::parseText (text, (size_t) size) : nullptr;

    if (properties == nullptr)
        return size == 0 ? juce::String() : juce::String ("it is not whole, well-formed XML");

    return properties->hasTagName ("PROPERTIES") ? damageInValues (*properties) : juce::String();
}
} // namespace SettingsFile
