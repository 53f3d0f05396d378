// The Standalone app's entry point. It answers --help and --version on the terminal and
// exits before any window, audio device or settings file is touched (the manual page is
// made from these answers); every other start checks the settings file and goes to JUCE's
// standalone application unchanged.

#include "CalverinIdentity.h"
#include "SettingsFile.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

juce::JUCEApplicationBase* juce_CreateApplication(); // JUCE's standalone wrapper defines it

namespace
{
void printHelp()
{
    std::printf ("Usage: calverin [OPTION]\n"
                 "Open %s, the de-reverberation effect, as an application of its own: it takes\n"
                 "the audio input, suppresses the room's late reverberation and plays the result.\n"
                 "\n"
                 "The window holds the plug-in's controls. Options, in the title bar, chooses the\n"
                 "audio device, its channels, sample rate and buffer size, and saves, loads or\n"
                 "resets the plug-in's state. The device settings and the last state are kept in\n"
                 "~/.config/%s.settings.\n"
                 "\n"
                 "  -h, --help     show this help and exit\n"
                 "      --version  show the version and exit\n",
                 Identity::productName, Identity::productName);
}

// A damaged settings file is moved aside, so that the app starts with its defaults and the
// file stays for the user to look at. False when it cannot be moved.
[[nodiscard]] bool setAsideIfDamaged (const juce::File& settings)
{
    const auto damage = SettingsFile::damageIn (settings);

    if (damage.isEmpty())
        return true;

    const auto aside = settings.getSiblingFile (settings.getFileName() + ".damaged");

    if (! settings.moveFileTo (aside))
    {
        std::fprintf (stderr, "calverin: %s is damaged (%s) and cannot be moved aside: remove it to start\n",
                      settings.getFullPathName().toRawUTF8(), damage.toRawUTF8());
        return false;
    }

    std::fprintf (stderr, "calverin: %s is damaged (%s): moved aside as %s; starting with the default settings\n",
                  settings.getFullPathName().toRawUTF8(), damage.toRawUTF8(), aside.getFileName().toRawUTF8());
    return true;
}

[[nodiscard]] bool isArgument (const char* argument, const char* longName, const char* shortName) noexcept
{
    return std::strcmp (argument, longName) == 0 || (shortName != nullptr && std::strcmp (argument, shortName) == 0);
}
} // namespace

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        if (isArgument (argv[i], "--help", "-h"))
        {
            printHelp();
            return 0;
        }

        if (isArgument (argv[i], "--version", nullptr))
        {
            std::printf ("calverin %s\n", Identity::productVersion);
            return 0;
        }
    }

    if (! setAsideIfDamaged (SettingsFile::location()))
        return 1;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
