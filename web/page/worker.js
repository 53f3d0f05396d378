// The page's render worker: LEARN and whole-file renders with the WebAssembly engine, off
// the page's thread. The output WAV is gathered in a Blob in slices, which the browser
// may keep on disk, so that a long take does not have to fit in the tab's memory twice;
// the picture's peaks and the spectrograms of the input and the output are gathered as
// the samples go by, each in a fixed number of columns.
import createCalverinEngine from "./calverin-engine.js";
import { renderTake, learnTake } from "./render.js";
import { takeSource } from "./source.js";
import { wavHeader, encodeWavFrames } from "./wav.js";
import { Peaks } from "./peaks.js";

const ready = Promise.all([
    createCalverinEngine(),
    fetch("parameters.json").then((response) => response.json()),
]);

const sliceBytes = 16 << 20;

// Samples at addresses in the module's memory (views of it) into a spectrogram.
function addTo(spectrogram, views, count) {
    spectrogram.add(views[0].byteOffset, views[views.length - 1].byteOffset, count);
}

// The spectrogram's levels, copied out of the module's memory.
function levelsOf(engineModule, spectrogram, bands) {
    const at = spectrogram.finish() / 4;
    return engineModule.HEAPF32.slice(at, at + spectrogram.columns() * bands);
}

function render(engineModule, table, message) {
    const source = takeSource(message.take);
    const floatSamples = message.format === "float";
    let output = new Blob([wavHeader(source.sampleRate, source.channels, source.length, floatSamples)]);
    let pending = [];
    let pendingBytes = 0;
    let lastProgress = 0;
    const peaks = new Peaks(message.columns, source.length);
    const newSpectrogram = () => new engineModule.Spectrogram(source.sampleRate, source.channels, message.columns, source.length);
    const spectrograms = { input: newSpectrogram(), output: newSpectrogram() };

    try {
        const outcome = renderTake(engineModule, table, source, {
            settings: message.settings,
            listenRemoved: false,
            onProgress: (fraction) => {
                if (fraction - lastProgress >= 0.01 || fraction === 1) {
                    lastProgress = fraction;
                    postMessage({ type: "progress", fraction });
                }
            },
            read: (views, count) => addTo(spectrograms.input, views, count),
            write: (views, count) => {
                peaks.add(views, count);
                addTo(spectrograms.output, views, count);
                const bytes = encodeWavFrames(views, 0, count, floatSamples);
                pending.push(bytes);
                pendingBytes += bytes.byteLength;

                if (pendingBytes >= sliceBytes) {
                    output = new Blob([output, ...pending]);
                    pending = [];
                    pendingBytes = 0;
                }
            },
        });

        output = new Blob([output, ...pending], { type: "audio/wav" });
        const bands = table.spectrum.bands;
        const spectrogram = { columns: message.columns, bands, seconds: source.length / source.sampleRate,
                              input: levelsOf(engineModule, spectrograms.input, bands), output: levelsOf(engineModule, spectrograms.output, bands) };
        postMessage({ type: "rendered", blob: output, peaks, spectrogram, clippedSamples: outcome.clippedSamples, decay: outcome.decay },
                    [spectrogram.input.buffer, spectrogram.output.buffer]);
    } finally {
        spectrograms.input.delete();
        spectrograms.output.delete();
    }
}

onmessage = async ({ data: message }) => {
    try {
        const [engineModule, table] = await ready;

        if (message.type === "render")
            render(engineModule, table, message);
        else if (message.type === "learn")
            postMessage({ type: "learned", ...learnTake(engineModule, table, takeSource(message.take), message.settings,
                                                          (fraction) => postMessage({ type: "progress", fraction })) });
    } catch (error) {
        const memory = error instanceof RangeError || /memory/i.test(String(error?.message));
        postMessage({ type: "error", message: memory ? "The file is too large for this tab's memory." : String(error?.message ?? error) });
    }
};
