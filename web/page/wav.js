// WAV reading and writing for the page, its worker and the node tests. Reading takes the
// header apart once and then converts any run of frames on demand, so that a long file
// is never held decoded whole.

export class AudioFileError extends Error {}

const littleEndianPlatform = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
const formatPcm = 1;
const formatFloat = 3;
const formatExtensible = 0xfffe;

function fourCC(view, offset) {
    return String.fromCharCode(view.getUint8(offset), view.getUint8(offset + 1), view.getUint8(offset + 2), view.getUint8(offset + 3));
}

// The layout of a RIFF/WAVE file from its first bytes (up to the data chunk's start) and
// its total size: rate, channels, sample format and where the frames are. Throws
// AudioFileError for anything that is not a WAV file it can read.
export function parseWavHeader(bytes, fileSize) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

    if (view.byteLength < 12 || fourCC(view, 0) !== "RIFF" || fourCC(view, 8) !== "WAVE")
        return null;

    let offset = 12;
    let format = null;

    while (offset + 8 <= view.byteLength) {
        const id = fourCC(view, offset);
        const size = view.getUint32(offset + 4, true);
        const body = offset + 8;

        if (id === "fmt ") {
            if (size < 16 || body + 16 > view.byteLength)
                throw new AudioFileError("The WAV header is damaged.");

            let code = view.getUint16(body, true);
            const channels = view.getUint16(body + 2, true);
            const sampleRate = view.getUint32(body + 4, true);
            const blockAlign = view.getUint16(body + 12, true);
            const bits = view.getUint16(body + 14, true);

            if (code === formatExtensible && size >= 40 && body + 26 <= view.byteLength)
                code = view.getUint16(body + 24, true);

            format = { code, channels, sampleRate, blockAlign, bits };
        } else if (id === "data") {
            if (format === null)
                throw new AudioFileError("The WAV file has no format before its audio.");

            const validPcm = format.code === formatPcm && [8, 16, 24, 32].includes(format.bits);
            const validFloat = format.code === formatFloat && [32, 64].includes(format.bits);

            if (!validPcm && !validFloat)
                throw new AudioFileError(`WAV sample format ${format.code} with ${format.bits} bits is not supported.`);

            if (format.channels < 1 || format.blockAlign !== format.channels * format.bits / 8)
                throw new AudioFileError("The WAV header is damaged.");

            const available = Math.max(0, fileSize - body);
            const declared = size === 0xffffffff || size === 0 ? available : size;
            const bytesOfFrames = Math.min(declared, available);

            if (declared > available)
                throw new AudioFileError(`The file is truncated: its header announces ${declared} bytes of audio, it holds ${available}.`);

            return { ...format, dataOffset: body, length: Math.floor(bytesOfFrames / format.blockAlign) };
        }

        offset = body + size + (size & 1);
    }

    throw new AudioFileError(view.byteLength >= fileSize ? "The WAV file holds no audio chunk." : "The WAV header is longer than expected.");
}

// Converts frames held in bytes (a whole number of frames) to one Float32Array per channel.
// One loop per sample format, reading bytes directly: a long take is converted a window
// at a time while it renders, so this runs for every sample of it.
export function decodeWavFrames(layout, bytes) {
    const count = Math.floor(bytes.byteLength / layout.blockAlign);
    const channels = Array.from({ length: layout.channels }, () => new Float32Array(count));
    const stride = layout.blockAlign;
    const width = layout.bits / 8;

    for (let c = 0; c < layout.channels; ++c)
        decodeChannel(layout, bytes, c * width, stride, channels[c]);

    return channels;
}

function decodeChannel(layout, bytes, first, stride, out) {
    const count = out.length;

    if (layout.code === formatFloat) {
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        if (layout.bits === 32)
            for (let i = 0, at = first; i < count; ++i, at += stride) out[i] = view.getFloat32(at, true);
        else
            for (let i = 0, at = first; i < count; ++i, at += stride) out[i] = view.getFloat64(at, true);
        return;
    }

    switch (layout.bits) {
        case 8:
            for (let i = 0, at = first; i < count; ++i, at += stride) out[i] = (bytes[at] - 128) / 128;
            break;
        case 16:
            for (let i = 0, at = first; i < count; ++i, at += stride)
                out[i] = (((bytes[at + 1] << 24) | (bytes[at] << 16)) >> 16) / 32768;
            break;
        case 24:
            for (let i = 0, at = first; i < count; ++i, at += stride)
                out[i] = (((bytes[at + 2] << 24) | (bytes[at + 1] << 16) | (bytes[at] << 8)) >> 8) / 8388608;
            break;
        default:
            for (let i = 0, at = first; i < count; ++i, at += stride)
                out[i] = ((bytes[at + 3] << 24) | (bytes[at + 2] << 16) | (bytes[at + 1] << 8) | bytes[at]) / 2147483648;
    }
}

// The 44-byte header of a WAV file of frames frames: 24-bit PCM or 32-bit float.
export function wavHeader(sampleRate, channels, frames, floatSamples) {
    const width = floatSamples ? 4 : 3;
    const dataBytes = frames * channels * width;

    if (dataBytes + 36 > 0xffffffff)
        throw new AudioFileError("The output is too long for a WAV file (4 GB).");

    const header = new DataView(new ArrayBuffer(44));
    const text = (offset, value) => [...value].forEach((ch, i) => header.setUint8(offset + i, ch.charCodeAt(0)));
    text(0, "RIFF");
    header.setUint32(4, 36 + dataBytes, true);
    text(8, "WAVE");
    text(12, "fmt ");
    header.setUint32(16, 16, true);
    header.setUint16(20, floatSamples ? formatFloat : formatPcm, true);
    header.setUint16(22, channels, true);
    header.setUint32(24, sampleRate, true);
    header.setUint32(28, sampleRate * channels * width, true);
    header.setUint16(32, channels * width, true);
    header.setUint16(34, width * 8, true);
    text(36, "data");
    header.setUint32(40, dataBytes, true);
    return new Uint8Array(header.buffer);
}

// Interleaves count frames from offset of each channel into WAV sample bytes. 24-bit
// samples are rounded and clipped at full scale, as the renderer's 24-bit files are.
export function encodeWavFrames(channels, offset, count, floatSamples) {
    if (floatSamples && littleEndianPlatform) {
        const interleaved = new Float32Array(count * channels.length);
        channels.forEach((channel, c) => {
            for (let i = 0, at = c; i < count; ++i, at += channels.length)
                interleaved[at] = channel[offset + i];
        });
        return new Uint8Array(interleaved.buffer);
    }

    const width = floatSamples ? 4 : 3;
    const bytes = new Uint8Array(count * channels.length * width);
    const view = new DataView(bytes.buffer);
    let at = 0;

    for (let i = offset; i < offset + count; ++i) {
        for (const channel of channels) {
            if (floatSamples) {
                view.setFloat32(at, channel[i], true);
            } else {
                // Halves round away from zero and the negative full scale is kept, as the
                // renderer rounds (Math.round alone takes -2.5 to -2).
                const scaled = channel[i] * 8388608;
                const value = Math.max(-8388608, Math.min(8388607, scaled < 0 ? -Math.round(-scaled) : Math.round(scaled)));
                bytes[at] = value & 0xff;
                bytes[at + 1] = (value >> 8) & 0xff;
                bytes[at + 2] = (value >> 16) & 0xff;
            }

            at += width;
        }
    }

    return bytes;
}
