#include "Program.h"

#include <iostream>

int fail (const juce::String& message, int status)
{
    std::cerr << programName << ": " << message << std::endl;
    return status;
}

juce::String describeStop (int signal)
{
    return signal == SIGPIPE ? juce::String ("interrupted by SIGPIPE (a reader of standard output or error left)")
                             : juce::String ("interrupted");
}
