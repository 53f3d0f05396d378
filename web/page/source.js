// Where a take's samples come from, for the worker's render and LEARN: a WAV file read a
// block at a time straight from the File (never decoded whole), or channels the browser
// decoded.
import { decodeWavFrames } from "./wav.js";
import { arraySource } from "./render.js";

export function wavFileSource(file, layout) {
    const reader = new FileReaderSync();
    return {
        sampleRate: layout.sampleRate,
        channels: layout.channels,
        length: layout.length,
        read(position, count) {
            const start = layout.dataOffset + position * layout.blockAlign;
            const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(start, start + count * layout.blockAlign)));
            return decodeWavFrames(layout, bytes);
        },
    };
}

export function takeSource(take) {
    return take.kind === "wav" ? wavFileSource(take.file, take.layout) : arraySource(take.sampleRate, take.channels);
}
