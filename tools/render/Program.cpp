#include "Program.h"

#include <iostream>

int fail (const juce::String& message, int status)
{
    std::cerr << programName << ": " << message << std::endl;
    return status;
}
