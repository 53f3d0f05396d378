/*
 * Runs SettingsFile::damageIn over settings files on disk, where an empty string means sound and
 * other text means damage. One test has JUCE's own PropertiesFile write the file, guarding against
 * false alarms; the other feeds hand-made bytes through a temporary folder, first cases that must
 * be reported, then ones that must pass.
 */
#include "ProcessorTestHelpers.h"
#include "SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// A new folder of its own, removed with what it holds.
struct SettingsFolder
{
    // This only picks an unused name; the constructor creates the folder. It must stay declared
    // above the settings path, which is built from it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("calverin-settings-test", {});
    juce::File settings = folder.getChildFile ("Calverin.settings");

    SettingsFolder() { EXPECT_TRUE (folder.createDirectory()); }
    ~SettingsFolder() { folder.deleteRecursively(); }

    juce::String damageOf (const std::string& bytes) const
    {
        // Replaces the whole file, so no case sees bytes from the one before. With zero bytes JUCE
        // deletes the file instead, so the "empty" case ends with no file on disk.
        settings.replaceWithData (bytes.data(), bytes.size());
        return SettingsFile::damageIn (settings);
    }
};

// Leaves PROPERTIES open: a case adds its values and the closing tag, or stops early to imitate a
// cut-off write.
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
} // namespace

// What the framework's standalone application writes, with a real state and device set-up,
// is sound, so that no start of the app sets its own settings aside.
TEST (SettingsFile, WhatTheFrameworkWritesIsSound)
{
    SettingsFolder folder;
    CalverinProcessor processor;
    setParameter (processor, ParameterTable::output.id, 5.0f);
    // Taken after the parameter is set, so the saved state includes that value.
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    {
        juce::PropertiesFile file (folder.settings, options);
        juce::XmlElement devices ("DEVICESETUP");
        devices.setAttribute ("deviceType", "ALSA");
        devices.setAttribute ("audioOutputDeviceName", "Speakers & \"Headphones\" <1> \xc3\xa9");
        file.setValue ("audioSetup", &devices);
        file.setValue ("shouldMuteInput", true);
        file.setValue ("lastStateFile", "/home/someone/r\xc3\xa9glages & <2>.state");
        // JUCE's encoding is a byte count, a dot, then the characters, the form that the damaged
        // filterState cases break.
        file.setValue ("filterState", state.toBase64Encoding());
        ASSERT_TRUE (file.save());
    }

    EXPECT_EQ (SettingsFile::damageIn (folder.settings), juce::String());
}

TEST (SettingsFile, DamageIsFoundBeforeTheFrameworkReadsIt)
{
    SettingsFolder folder;
    // Four characters of six bits hold 3 bytes, so "999999999.abcd" claims far too many, and
    // 99999999999 exceeds the int limit of 2147483647. The last case passes its length, 8, because
    // a plain literal would end at the first zero byte.
    const std::pair<const char*, std::string> damaged[] = {
        { "a negative byte count", header + "  <VALUE name=\"filterState\" val=\"-5.abcd\"/>\n</PROPERTIES>\n" },
        { "a count past its characters", header + "  <VALUE name=\"filterState\" val=\"999999999.abcd\"/>\n</PROPERTIES>\n" },
        { "a count past an int", header + "  <VALUE name=\"filterState\" val=\"99999999999.abcd\"/>\n</PROPERTIES>\n" },
        { "no count", header + "  <VALUE name=\"filterState\" val=\"abcd\"/>\n</PROPERTIES>\n" },
        { "cut inside a reference", header + "  <VALUE name=\"lastStateFile\" val=\"&#x" },
        { "cut inside an element", header + "  <VALUE name=\"shouldMuteInput\"" },
        { "invalid UTF-8", header + "  <VALUE name=\"lastStateFile\" val=\"\xff\xfe\"/>\n</PROPERTIES>\n" },
        { "a second processing instruction", header + "<?x y?>\n</PROPERTIES>\n" },
        { "a document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE p [<!ENTITY e \"&#x\">]>\n<PROPERTIES/>\n" },
        { "not XML", std::string ("PROP\x02\0\0\0", 8) },
    };

    for (const auto& [what, bytes] : damaged)
        EXPECT_NE (folder.damageOf (bytes), juce::String()) << what;

    // What the framework reads nothing from, or reads safely, is left as it is.
    const std::pair<const char*, std::string> sound[] = {
        { "empty", "" },
        { "another application's root", "<?xml version=\"1.0\"?>\n<OTHER><VALUE name=\"filterState\" val=\"-5.a\"/></OTHER>\n" },
        { "an empty state", header + "  <VALUE name=\"filterState\" val=\"0.\"/>\n</PROPERTIES>\n" },
        { "values it does not decode", header + "  <VALUE name=\"lastStateFile\" val=\"-5.abcd\"/>\n</PROPERTIES>\n" },
    };

    // A negative count passes here under another root or another value name, so the check must
    // look at both.
    for (const auto& [what, bytes] : sound)
        EXPECT_EQ (folder.damageOf (bytes), juce::String()) << what;

    EXPECT_EQ (SettingsFile::damageIn (folder.settings.getSiblingFile ("absent.settings")), juce::String());
}
