#include "HiddenMetadata.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The framework's readers parse metadata that nothing here uses, and some of it costs
// without bound, crashes or reads past a buffer on a damaged or hostile file of a few
// bytes: a WAV "cue " or "smpl" chunk, or an AIFF INST chunk, makes the reader allocate
// the gigabytes its size declares; a WAV "cue " or "smpl" chunk then makes an entry of
// every cue or loop that size can hold; a WAV "LIST" chunk ending early loops for ever; an
// AIFF MARK or COMT chunk makes entries of every marker or comment its count declares,
// searching its list at each insert; an AIFF "cate" chunk cut inside a tag is read past
// its end. So the readers are shown every metadata chunk they parse under a name they
// skip, its size untouched: they skip it by its size as they skipped it after parsing, and
// walk the file as before. (A WAV chunk of size 0 is left as it is: the WAV reader stops
// at an unknown chunk of size 0, and parses nothing from a known one.)
class NamesHidden final : public juce::InputStream
{
public:
    NamesHidden (std::unique_ptr<juce::InputStream> sourceToRead, std::vector<juce::int64> namePositions)
        : source (std::move (sourceToRead)), hiddenNames (std::move (namePositions))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    // The names come in file order: the first one a read reaches is found by its end.
    int read (void* destination, int bytes) override
    {
        const auto start = source->getPosition();
        const auto got = source->read (destination, bytes);
        auto name = std::upper_bound (hiddenNames.begin(), hiddenNames.end(), start - nameBytes);

        for (; name != hiddenNames.end() && *name < start + got; ++name)
            for (auto at = std::max (*name, start); at < std::min (*name + nameBytes, start + got); ++at)
                static_cast<char*> (destination)[at - start] = ' ';

        return got;
    }

private:
    static constexpr juce::int64 nameBytes = 4;
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> hiddenNames;
};

[[nodiscard]] bool isOneOf (const char* name, std::initializer_list<const char*> names) noexcept
{
    return std::any_of (names.begin(), names.end(), [name] (const char* n) { return std::memcmp (name, n, 4) == 0; });
}

// Where the metadata chunks start, walking the chunks as the readers walk them.
[[nodiscard]] std::vector<juce::int64> metadataChunks (juce::InputStream& bytes)
{
    std::vector<juce::int64> found;
    char header[12] {};

    if (! bytes.setPosition (0) || bytes.read (header, 12) != 12)
        return found;

    const auto isAiff = isOneOf (header, { "FORM" }) && isOneOf (header + 8, { "AIFF", "AIFC" });
    const auto isWav = isOneOf (header, { "RIFF", "RF64" }) && isOneOf (header + 8, { "WAVE" });
    const auto total = bytes.getTotalLength();
    char name[4] {};

    for (juce::int64 at = 12; (isAiff || isWav) && at + 8 <= total && bytes.setPosition (at) && bytes.read (name, 4) == 4;)
    {
        const auto size = (juce::int64) (juce::uint32) (isAiff ? bytes.readIntBigEndian() : bytes.readInt());

        if (isAiff ? isOneOf (name, { "MARK", "COMT", "INST", "basc", "cate" })
                   : size > 0 && isOneOf (name, { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" }))
            found.push_back (at);

        at += 8 + size + (size & 1);
    }

    return found;
}
} // namespace

std::unique_ptr<juce::InputStream> hideMetadata (std::unique_ptr<juce::InputStream> bytes)
{
    auto names = metadataChunks (*bytes);
    bytes->setPosition (0);

    if (names.empty())
        return bytes;

    return std::make_unique<NamesHidden> (std::move (bytes), std::move (names));
}
