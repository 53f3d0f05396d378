#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Reads the XML of a saved state from bytes that come from outside (a host's project, an
// LV2 state, a file). The framework's own XML reader reads past the end of text that
// ends inside a character reference, so these bytes are given to expat instead, and the
// element tree the state loader needs is built from what expat reports. Only elements
// and their attributes are kept: a state holds no text. Attributes of binary data
// ("base64:...") are refused.
namespace StateXml
{
// Nesting deeper than this is refused: the tree is later copied and freed recursively.
inline constexpr int maximumDepth = 256;
// So are elements with more attributes than this, which are set one by one.
inline constexpr int maximumAttributes = 256;

// Whether text is written as the plug-in and the framework write XML: valid UTF-8, with the
// declaration at the start as its only processing instruction. Text that holds anything
// else has been damaged, even where the damage lies past the document element.
[[nodiscard]] bool isPlainXmlText (const char* text, int size) noexcept;

// The XML document in the framework's binary wrapping of a state (magic number, length,
// text), or null when the block is not one, or its text does not parse or is not written
// as the plug-in writes it (valid UTF-8, no processing instruction but the declaration).
[[nodiscard]] std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes);

// The document element of UTF-8 XML text, read up to its first zero byte, or null when
// it does not parse. The document's own encoding declaration is not followed, and a
// document type declaration is refused. Whatever follows the document element is not read.
[[nodiscard]] std::unique_ptr<juce::XmlElement> parseText (const char* text, std::size_t size);
} // namespace StateXml
