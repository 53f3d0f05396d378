#pragma once

#include "FileIntegrity.h"
#include "FileStreams.h"
#include "HeldInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// What a media output needs of its input: the bytes to copy the other streams from, and
// the sound track that was decoded, to encode the processed sound as it was.
struct MediaTrack
{
    std::shared_ptr<juce::InputStream> bytes; // the input's one opening
    std::shared_ptr<StreamStatus> status;     // its reads' first failure
    juce::String container;                   // the demuxer's name
    int streamIndex = -1;                     // the track among all the file's streams
    int number = 1;                           // among its sound tracks, from 1
    int count = 1;                            // the sound tracks in the file
    int codecId = 0;                          // the media libraries' codec ID
    juce::int64 bitRate = 0;                  // bits per second; 0: not known
    juce::uint64 channelMask = 0;             // the channel layout; 0: not known
    juce::int64 startSample = 0;              // the first decoded sample's time, in samples
};

// A media file's sound track, read through the media libraries: any container and codec
// they decode (MP3, AAC, ALAC, Opus, Vorbis, WavPack, WMA; the sound of MP4, MOV, MKV,
// WebM and AVI files), at the track's own rate. The track is decoded whole, once, by
// decode(), with the codec's priming samples and end padding removed as the container
// declares them, so that its samples line up with the original's; they are held in
// memory or, beyond a limit, in an unlinked temporary file (HeldInput), as float.
class MediaReader final : public juce::AudioFormatReader
{
public:
    // Opens the bytes if a media demuxer takes them; WAV, AIFF and FLAC never come here.
    // track is the sound track from 1, or 0 for the file's default one. The error is
    // empty when the track can be decoded; notMedia says that no demuxer took the bytes.
    struct Opening
    {
        std::unique_ptr<MediaReader> reader;
        juce::String error;
        bool notMedia = false;
    };

    [[nodiscard]] static Opening open (std::shared_ptr<juce::InputStream> bytes, std::shared_ptr<StreamStatus> status, int track);
    ~MediaReader() override;

    // Until decode() the length is what the container announces. Decoding measures what
    // the track really holds: errors in the stream, and less audio than announced, are
    // damage. Afterwards the reader reads the decoded samples. error is set when nothing
    // can be rendered: no sample decodes.
    [[nodiscard]] Integrity decode (juce::String& error);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    [[nodiscard]] const MediaTrack& getTrack() const noexcept { return track; }

private:
    struct Demuxing;

    MediaReader (std::unique_ptr<Demuxing>, MediaTrack);

    std::unique_ptr<Demuxing> demuxing;
    MediaTrack track;
    HeldInput decoded { "the decoded audio", "decoded" };
    std::unique_ptr<juce::InputStream> decodedStream;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (MediaReader)
};
