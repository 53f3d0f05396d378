// The page's render worker: LEARN and whole-file renders with the WebAssembly engine, off
// the page's thread. The output WAV is gathered in a Blob in slices, which the browser
// may keep on disk, so that a long take does not have to fit in the tab's memory twice.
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

function render(engineModule, table, message) {
    const source = takeSource(message.take);
    const floatSamples = message.format === "float";
    let output = new Blob([wavHeader(source.sampleRate, source.channels, source.length, floatSamples)]);
    let pending = [];
    let pendingBytes = 0;
    let lastProgress = 0;
    const peaks = new Peaks(message.columns, source.length);

    const outcome = renderTake(engineModule, table, source, {
        settings: message.settings,
        listenRemoved: false,
        onProgress: (fraction) => {
            if (fraction - lastProgress >= 0.01 || fraction === 1) {
                lastProgress = fraction;
                postMessage({ type: "progress", fraction });
            }
        },
        write: (views, count) => {
            peaks.add(views, count);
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
    postMessage({ type: "rendered", blob: output, peaks, clippedSamples: outcome.clippedSamples, decay: outcome.decay });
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
