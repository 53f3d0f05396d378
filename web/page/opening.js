// Opening a take from a file: WAV read by the page itself (wav.js), any other format
// decoded by the browser at the file's own rate where its headers give one (rates.js),
// and checked against what the engine processes (limits: parameters.json's) and what
// this tab can hold.
import { AudioFileError, parseWavHeader, decodeWavFrames } from "./wav.js";
import { ownSampleRate, readFlacInfo } from "./rates.js";

// Decoded samples the page holds for playback and the picture (a WAV file renders from
// the file itself, whatever its length).
const playbackBudgetBytes = 1 << 30;

function checkLayout(limits, channels, sampleRate) {
    if (channels > 2)
        throw new AudioFileError(`The file has ${channels} channels; Calverin processes mono or stereo files. Mix it down to stereo first.`);
    if (sampleRate < limits.lowestSampleRate || sampleRate > limits.highestSampleRate)
        throw new AudioFileError(`The file's sample rate, ${sampleRate} Hz, is outside the ${limits.lowestSampleRate / 1000} kHz to ` +
                                 `${limits.highestSampleRate / 1000} kHz Calverin supports.`);
}

function checkBudget(frames, channels) {
    if (frames * channels * 4 > playbackBudgetBytes)
        throw new AudioFileError("The file is too large to hold in this tab's memory; a WAV file of this length can be rendered, other formats cannot.");
}

async function decodeWithBrowser(bytes, sampleRate) {
    const context = new OfflineAudioContext(1, 1, sampleRate);
    try {
        return await context.decodeAudioData(bytes.buffer);
    } catch {
        throw new AudioFileError("The file is not audio this browser can read, or it is damaged.");
    }
}

// A take from a file: { kind, sampleRate, channels, length, samples (Float32Array per
// channel, for playback), and for WAV the file and its layout for streamed renders }.
export async function openTake(file, limits) {
    if (file.size === 0) throw new AudioFileError("The file is empty.");
    const head = new Uint8Array(await file.slice(0, 65536).arrayBuffer());
    const wav = parseWavHeader(head, file.size);

    if (wav !== null) {
        checkLayout(limits, wav.channels, wav.sampleRate);
        if (wav.length === 0) throw new AudioFileError("The WAV file holds no audio.");
        const take = { kind: "wav", file, layout: wav, sampleRate: wav.sampleRate, channels: wav.channels, length: wav.length, samples: null };
        if (wav.length * wav.channels * 4 <= playbackBudgetBytes)
            take.samples = decodeWavFrames(wav, new Uint8Array(await file.slice(wav.dataOffset, wav.dataOffset + wav.length * wav.blockAlign).arrayBuffer()));
        return take;
    }

    const flac = readFlacInfo(head);
    if (flac !== null) {
        checkLayout(limits, flac.channels, flac.sampleRate);
        if (flac.length > 0) checkBudget(flac.length, flac.channels);
    }
    if (file.size > playbackBudgetBytes) checkBudget(file.size, 1);

    // The browser decodes at its context's rate: a context at the file's own rate (read
    // from its headers; 48 kHz where they say none reliably) keeps the samples as they are.
    const bytes = new Uint8Array(await file.arrayBuffer());
    const ownRate = flac?.sampleRate ?? ownSampleRate(bytes);
    if (ownRate !== null) checkLayout(limits, 1, ownRate);
    const buffer = await decodeWithBrowser(bytes, ownRate ?? 48000);
    checkLayout(limits, buffer.numberOfChannels, buffer.sampleRate);
    if (buffer.length === 0) throw new AudioFileError("The file holds no audio.");
    if (flac !== null && flac.length > 0 && buffer.length < flac.length)
        throw new AudioFileError(`The file is truncated: it holds ${buffer.length} of the ${flac.length} frames its header announces.`);
    const samples = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
    return { kind: "pcm", sampleRate: buffer.sampleRate, channels: samples.length, length: buffer.length, samples, resampled: ownRate === null };
}

// What the worker needs of the take (it reads WAV files itself).
export function workerTake(take) {
    return take.kind === "wav" ? { kind: "wav", file: take.file, layout: take.layout }
        : { kind: "pcm", sampleRate: take.sampleRate, channels: take.samples };
}
