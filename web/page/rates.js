// The sample rate a compressed file holds, read from its own headers: the browser's
// decoder resamples to its context's rate, so the page decodes at this one and renders
// the take at the rate it was made at. null where no header here says it reliably; the
// page then decodes at 48 kHz and says so.
//   MP3 (and MPEG layers I and II): two consecutive frame headers, after any ID3v2 tag
//   Ogg: Vorbis's identification header, Opus (always decoded at 48 kHz), FLAC in Ogg
//   MP4/M4A: the sound track's media timescale (the file's moov box, wherever it is),
//   where it is a sample rate in use: some files count audio time in milliseconds
//   ADTS AAC: the header's rate from 32 kHz up; below that it may be the core rate of an
//   HE-AAC stream, which decodes at twice the rate
// A FLAC file's STREAMINFO, which also gives its channels and length, is read by
// readFlacInfo; WAV files have their own reader (wav.js).

const text = (bytes, at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
const u32be = (bytes, at) => ((bytes[at] << 24) >>> 0) + (bytes[at + 1] << 16) + (bytes[at + 2] << 8) + bytes[at + 3];
const u32le = (bytes, at) => ((bytes[at + 3] << 24) >>> 0) + (bytes[at + 2] << 16) + (bytes[at + 1] << 8) + bytes[at];

// ----- FLAC -----

// The sample rate of the STREAMINFO block whose body begins at `at` (in its first 13 bytes).
const streamInfoRate = (bytes, at) => (bytes[at + 10] << 12) | (bytes[at + 11] << 4) | (bytes[at + 12] >> 4);

// A FLAC file's { sampleRate, channels, length } from its first bytes, or null.
export function readFlacInfo(bytes) {
    if (bytes.length < 42 || text(bytes, 0, 4) !== "fLaC") return null;
    const b = bytes.subarray(8);
    return {
        sampleRate: streamInfoRate(b, 0),
        channels: ((b[12] >> 1) & 7) + 1,
        length: (b[13] & 0x0f) * 2 ** 32 + ((b[14] << 24) >>> 0) + (b[15] << 16) + (b[16] << 8) + b[17],
    };
}

// ----- MPEG audio -----

// By the header's version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 (1 is reserved).
const mpegRates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
// Bit rates in kbit/s by [MPEG-1 or not][layer bits 3 = I, 2 = II, 1 = III][index].
const mpegBitRates = {
    true: {
        3: [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
        2: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
        1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    },
    false: {
        3: [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
        2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
        1: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    },
};

// A frame header at at: { version, layer, sampleRate, length } or null.
function mpegFrame(bytes, at) {
    if (at + 4 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return null;
    const version = (bytes[at + 1] >> 3) & 3;
    const layer = (bytes[at + 1] >> 1) & 3;
    const bitRateIndex = bytes[at + 2] >> 4;
    const rateIndex = (bytes[at + 2] >> 2) & 3;
    if (version === 1 || layer === 0 || bitRateIndex === 0 || bitRateIndex === 15 || rateIndex === 3) return null;

    const mpeg1 = version === 3;
    const sampleRate = mpegRates[version][rateIndex];
    const bitRate = mpegBitRates[mpeg1][layer][bitRateIndex] * 1000;
    const padding = (bytes[at + 2] >> 1) & 1;
    const length = layer === 3 ? (Math.floor(12 * bitRate / sampleRate) + padding) * 4
        : Math.floor((layer === 1 && !mpeg1 ? 72 : 144) * bitRate / sampleRate) + padding;
    return { version, layer, sampleRate, length };
}

function id3v2Length(bytes) {
    if (bytes.length < 10 || text(bytes, 0, 3) !== "ID3") return 0;
    const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
    return 10 + size + (bytes[5] & 0x10 ? 10 : 0);
}

// The first frame whose successor starts where its length says, with the same layout.
function mpegRate(bytes) {
    const start = id3v2Length(bytes);
    const end = Math.min(bytes.length, start + 65536);

    for (let at = start; at < end; ++at) {
        const frame = mpegFrame(bytes, at);
        if (frame === null) continue;
        const next = mpegFrame(bytes, at + frame.length);
        if (next !== null && next.version === frame.version && next.layer === frame.layer && next.sampleRate === frame.sampleRate)
            return frame.sampleRate;
    }
    return null;
}

// ----- ADTS AAC -----

const aacRates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

function adtsRate(bytes) {
    if (bytes.length < 7 || bytes[0] !== 0xff || (bytes[1] & 0xf6) !== 0xf0) return null;
    const rate = aacRates[(bytes[2] >> 2) & 0x0f];
    return rate !== undefined && rate >= 32000 ? rate : null;
}

// ----- Ogg -----

function oggRate(bytes) {
    if (bytes.length < 28 || text(bytes, 0, 4) !== "OggS") return null;
    const packet = 27 + bytes[26];
    if (packet + 30 > bytes.length) return null;

    if (bytes[packet] === 1 && text(bytes, packet + 1, 6) === "vorbis") return u32le(bytes, packet + 12) || null;
    if (text(bytes, packet, 8) === "OpusHead") return 48000;
    if (bytes[packet] === 0x7f && text(bytes, packet + 1, 4) === "FLAC" && text(bytes, packet + 9, 4) === "fLaC")
        return streamInfoRate(bytes, packet + 17) || null;
    return null;
}

// ----- MP4 -----

const audioRates = new Set([8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000,
                            176400, 192000, 352800, 384000]);

// The boxes between begin and end: [{ type, body, end }].
function boxes(bytes, begin, end) {
    const found = [];
    for (let at = begin; at + 8 <= end;) {
        let size = u32be(bytes, at);
        let body = at + 8;
        if (size === 1) {
            if (at + 16 > end) break;
            size = u32be(bytes, at + 8) * 2 ** 32 + u32be(bytes, at + 12);
            body = at + 16;
        } else if (size === 0) {
            size = end - at;
        }
        if (size < body - at || at + size > end) break;
        found.push({ type: text(bytes, at + 4, 4), body, end: at + size });
        at += size;
    }
    return found;
}

const child = (bytes, box, type) => boxes(bytes, box.body, box.end).find((b) => b.type === type);

function mp4Rate(bytes) {
    const top = boxes(bytes, 0, bytes.length);
    if (top.length === 0 || top[0].type !== "ftyp") return null;
    const movie = top.find((b) => b.type === "moov");
    if (!movie) return null;

    for (const track of boxes(bytes, movie.body, movie.end).filter((b) => b.type === "trak")) {
        const media = child(bytes, track, "mdia");
        const handler = media && child(bytes, media, "hdlr");
        const header = media && child(bytes, media, "mdhd");
        if (!handler || !header || handler.body + 12 > handler.end || text(bytes, handler.body + 8, 4) !== "soun") continue;
        const timescaleAt = header.body + (bytes[header.body] === 1 ? 20 : 12);
        if (timescaleAt + 4 > header.end) return null;
        const timescale = u32be(bytes, timescaleAt);
        return audioRates.has(timescale) ? timescale : null;
    }
    return null;
}

// The sample rate of a compressed file's bytes, or null.
export function ownSampleRate(bytes) {
    return oggRate(bytes) ?? mp4Rate(bytes) ?? adtsRate(bytes) ?? mpegRate(bytes);
}
