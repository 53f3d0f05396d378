#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The bytes as the framework's readers can read them in bounded time and memory, without
// reading past a buffer or what a short read left unwritten: every metadata chunk they
// parse, which nothing here uses, is shown under a name they skip, and what a read asks
// for past the end reads as zeros (see HiddenMetadata.cpp for why). Every reader of an
// input is made on these.
[[nodiscard]] std::unique_ptr<juce::InputStream> hideMetadata (std::unique_ptr<juce::InputStream> bytes);
