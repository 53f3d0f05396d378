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
    // What a read asks for past the end is zeros: the AIFF reader reads the sample rate of
    // a COMM chunk cut short into a buffer it does not clear, whatever the read returned.
    int read (void* destination, int bytes) override
    {
        const auto start = source->getPosition();
        const auto got = std::max (source->read (destination, bytes), 0);
        auto name = std::upper_bound (hiddenNames.begin(), hiddenNames.end(), start - nameBytes);

        for (; name != hiddenNames.end() && *name < start + got; ++name)
            for (auto at = std::max (*name, start); at < std::min (*name + nameBytes, start + got); ++at)
                static_cast<char*> (destination)[at - start] = ' ';

        if (got < bytes)
            std::memset (static_cast<char*> (destination) + got, 0, (size_t) (bytes - got));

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

[[nodiscard]] bool readName (juce::InputStream& bytes, char (&name)[4])
{
    return bytes.read (name, 4) == 4;
}

// The WAV reader's walk, RF64 files included: the chunks inside the RIFF size (RF64: the
// one in its ds64 chunk), a data chunk of RF64 as long as ds64 says, and a stop at an
// unknown chunk that holds nothing. A walk that went its own way would miss chunks the
// reader parses, or hide bytes of its audio.
[[nodiscard]] std::vector<juce::int64> wavMetadataChunks (juce::InputStream& bytes)
{
    std::vector<juce::int64> found;
    char name[4] {};

    if (! bytes.setPosition (0) || ! readName (bytes, name) || ! isOneOf (name, { "RIFF", "RF64" }))
        return found;

    const auto isRf64 = isOneOf (name, { "RF64" });
    const auto riffSize = (juce::uint64) (juce::uint32) bytes.readInt();
    juce::uint64 end = isRf64 ? 0 : riffSize + 8;
    juce::int64 dataLength = 0;

    if (! readName (bytes, name) || ! isOneOf (name, { "WAVE" }))
        return found;

    if (isRf64)
    {
        if (! readName (bytes, name) || ! isOneOf (name, { "ds64" }))
            return found;

        const auto length = (juce::int64) (juce::uint32) bytes.readInt();

        if (length < 28)
            return found;

        const auto chunkEnd = bytes.getPosition() + length + (length & 1);
        end = (juce::uint64) bytes.readInt64() + 8;
        dataLength = bytes.readInt64();
        bytes.setPosition (chunkEnd);
    }

    while ((juce::uint64) bytes.getPosition() < end && ! bytes.isExhausted())
    {
        const auto at = bytes.getPosition();

        if (! readName (bytes, name))
            break;

        const auto length = (juce::int64) (juce::uint32) bytes.readInt();
        auto chunkEnd = bytes.getPosition() + length + (length & 1);
        const auto isMetadata = isOneOf (name, { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" });

        if (isOneOf (name, { "data" }) && isRf64 && dataLength > 0)
            chunkEnd = bytes.getPosition() + dataLength + (dataLength & 1);

        if (isMetadata && length > 0)
            found.push_back (at);
        else if (! isMetadata && ! isOneOf (name, { "fmt ", "data" }) && chunkEnd <= bytes.getPosition())
            break;

        bytes.setPosition (chunkEnd);
    }

    return found;
}

// The AIFF reader's walk, chunk after chunk to the end of the bytes.
[[nodiscard]] std::vector<juce::int64> aiffMetadataChunks (juce::InputStream& bytes)
{
    std::vector<juce::int64> found;
    char header[12] {};

    if (! bytes.setPosition (0) || bytes.read (header, 12) != 12 || ! isOneOf (header, { "FORM" }) || ! isOneOf (header + 8, { "AIFF", "AIFC" }))
        return found;

    const auto total = bytes.getTotalLength();
    char name[4] {};

    for (juce::int64 at = 12; at + 8 <= total && bytes.setPosition (at) && readName (bytes, name);)
    {
        const auto size = (juce::int64) (juce::uint32) bytes.readIntBigEndian();

        if (isOneOf (name, { "MARK", "COMT", "INST", "basc", "cate" }))
            found.push_back (at);

        at += 8 + size + (size & 1);
    }

    return found;
}

// Where the metadata chunks start, walking the chunks as the readers walk them.
[[nodiscard]] std::vector<juce::int64> metadataChunks (juce::InputStream& bytes)
{
    auto found = wavMetadataChunks (bytes);
    return found.empty() ? aiffMetadataChunks (bytes) : found;
}
} // namespace

std::unique_ptr<juce::InputStream> hideMetadata (std::unique_ptr<juce::InputStream> bytes)
{
    auto names = metadataChunks (*bytes);
    bytes->setPosition (0);
    return std::make_unique<NamesHidden> (std::move (bytes), std::move (names));
}
