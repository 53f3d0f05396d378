// Where a take's samples come from, for the worker's render and LEARN: a WAV file read
// straight from the File a window at a time (never decoded whole), or channels the
// browser decoded.
import { decodeWavFrames } from "./wav.js";
import { arraySource } from "./render.js";

// Frames are read from the File a window of about 4 MB at a time: a read costs the
// same for a few bytes as for megabytes, and LEARN asks for one hop at a time.
const windowBytes = 4 << 20;

export function wavFileSource(file, layout) {
    const reader = new FileReaderSync();
    const windowFrames = Math.max(1, Math.floor(windowBytes / layout.blockAlign));
    let windowStart = 0;
    let windowChannels = null;

    return {
        sampleRate: layout.sampleRate,
        channels: layout.channels,
        length: layout.length,
        read(position, count) {
            if (windowChannels === null || position < windowStart || position + count > windowStart + windowChannels[0].length) {
                const frames = Math.max(count, Math.min(windowFrames, layout.length - position));
                const start = layout.dataOffset + position * layout.blockAlign;
                const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(start, start + frames * layout.blockAlign)));
                windowChannels = decodeWavFrames(layout, bytes);
                windowStart = position;
            }

            const offset = position - windowStart;
            return windowChannels.map((channel) => channel.subarray(offset, offset + count));
        },
    };
}

export function takeSource(take) {
    return take.kind === "wav" ? wavFileSource(take.file, take.layout) : arraySource(take.sampleRate, take.channels);
}
