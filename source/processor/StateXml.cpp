#include "StateXml.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;
constexpr int headerSize = 8;

// The tree built from the document would read an attribute named "base64:..." as bytes,
// allocating the count its text starts with first, and compare empty ones through null
// pointers. The plug-in writes none, and no parameter's value can be bytes.
[[nodiscard]] bool isBinary (const char* attributeName) noexcept
{
    constexpr std::string_view prefix { "base64:" };
    return std::strncmp (attributeName, prefix.data(), prefix.size()) == 0;
}

struct ParserDeleter
{
    void operator() (XML_Parser parser) const noexcept { XML_ParserFree (parser); }
};

using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// Collects the element tree while expat reads. Open elements are owned by their parents;
// the root is owned here from the start, so a refused document frees everything.
class TreeBuilder final
{
public:
    explicit TreeBuilder (XML_Parser parserToStop) noexcept : parser (parserToStop) {}

    void open (const XML_Char* name, const XML_Char** attributes)
    {
        if ((int) path.size() >= StateXml::maximumDepth)
            return refuse();

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        int count = 0;

        for (auto* attribute = attributes; *attribute != nullptr; attribute += 2)
        {
            if (++count > StateXml::maximumAttributes || isBinary (attribute[0]))
                return refuse();

            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])), juce::String::fromUTF8 (attribute[1]));
        }

        auto* opened = element.get();

        if (path.empty())
            root = std::move (element);
        else
            path.back()->addChildElement (element.release());

        path.push_back (opened);
    }

    // The document ends with its document element, as the framework's reader ends there.
    // expat reports the end of an empty element even when its start stopped the parse.
    void close() noexcept
    {
        if (refused || complete)
            return;

        path.pop_back();

        if (path.empty())
        {
            complete = true;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    void refuse() noexcept
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    [[nodiscard]] std::unique_ptr<juce::XmlElement> result() noexcept
    {
        return complete && ! refused ? std::move (root) : nullptr;
    }

private:
    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> path;
    bool complete = false;
    bool refused = false;
};

TreeBuilder& builderOf (void* userData) noexcept
{
    return *static_cast<TreeBuilder*> (userData);
}

// expat is C: nothing may be thrown through it, so an allocation that fails refuses the
// document instead.
void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes) noexcept
{
    try
    {
        builderOf (userData).open (name, attributes);
    }
    catch (...)
    {
        builderOf (userData).refuse();
    }
}

void XMLCALL endElement (void* userData, const XML_Char*) noexcept
{
    builderOf (userData).close();
}

void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) noexcept
{
    builderOf (userData).refuse();
}
} // namespace

namespace StateXml
{
bool isPlainXmlText (const char* text, int size) noexcept
{
    constexpr std::string_view instruction { "<?" };
    return size > 0 && juce::CharPointer_UTF8::isValidString (text, size)
        && std::search (text + 1, text + size, instruction.begin(), instruction.end()) == text + size;
}

std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return nullptr;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + headerSize;
    const auto size = std::min (length, sizeInBytes - headerSize);

    if (! isPlainXmlText (text, size))
        return nullptr;

    return parseText (text, (std::size_t) size);
}

std::unique_ptr<juce::XmlElement> parseText (const char* text, std::size_t size)
{
    const auto* end = std::find (text, text + size, '\0');
    // White space may come before the declaration: hand-edited XML often starts with a blank line.
    text = std::find_if (text, end, [] (char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });

    if (text == end || end - text > INT_MAX)
        return nullptr;

    // The encoding given here overrides the document's declaration: the text is UTF-8.
    const Parser parser { XML_ParserCreate ("UTF-8") };

    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder { parser.get() };
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDoctype);
    XML_Parse (parser.get(), text, (int) (end - text), XML_TRUE);
    return builder.result();
}
} // namespace StateXml
