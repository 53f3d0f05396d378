#pragma once

#include "processor/CalverinProcessor.h"

// What --help prints; the parameters' lines come from the processor's own table.
[[nodiscard]] juce::String helpText (const CalverinProcessor& processor);
