// The WebAssembly engine alone, under node, against calverin-render --float for a table
// of settings and sample rates: renders within -120 dB of the renderer's, aligned alike,
// and LEARN's decay within 0.01 s with the renderer's line; the page's 24-bit samples
// byte for byte as the renderer writes them; and the render's spectrogram on a tone.
// Usage: node engine.test.mjs SITE_DIR CALVERIN_RENDER EXAMPLE.flac WORK_DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { siteModuleLoader } from "./site-modules.mjs";

const [siteDir, renderer, example, workDir] = process.argv.slice(2);
fs.mkdirSync(workDir, { recursive: true });
const siteModule = siteModuleLoader(siteDir, workDir);
const { renderTake, arraySource } = await siteModule("render.js");
const { parseWavHeader, decodeWavFrames, wavHeader, encodeWavFrames } = await siteModule("wav.js");
const createEngine = (await siteModule("calverin-engine.js")).default;

// The glue is an ES module for the browser; under node it still reads __dirname and
// require, which ES modules lack. Node 18 and later also fetch the .wasm by path and
// fail: the module is handed its bytes.
globalThis.__dirname = siteDir;
globalThis.require = createRequire(import.meta.url);
const engineModule = await createEngine({ wasmBinary: fs.readFileSync(path.join(siteDir, "calverin-engine.wasm")) });
const table = JSON.parse(fs.readFileSync(path.join(siteDir, "parameters.json"), "utf8"));

function readWav(file) {
    const bytes = fs.readFileSync(file);
    const layout = parseWavHeader(bytes, bytes.length);
    const frames = bytes.subarray(layout.dataOffset, layout.dataOffset + layout.length * layout.blockAlign);
    return { sampleRate: layout.sampleRate, channels: decodeWavFrames(layout, frames) };
}

function writeFloatWav(file, sampleRate, channels) {
    const header = wavHeader(sampleRate, channels.length, channels[0].length, true);
    fs.writeFileSync(file, Buffer.concat([header, encodeWavFrames(channels, 0, channels[0].length, true)]));
}

function cli(input, output, options) {
    const report = output + ".json";
    execFileSync(renderer, ["-q", "--float", "-o", output, "--report", report, ...options, input]);
    return { ...readWav(output), report: JSON.parse(fs.readFileSync(report, "utf8"))[0] };
}

// Decaying noise bursts: a take with tails the engine acts on.
function syntheticTake(sampleRate, channels, seconds, seed) {
    let state = seed;
    const random = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 4294967296) * 2 - 1;
    const length = Math.round(sampleRate * seconds);
    return Array.from({ length: channels }, (_, c) => {
        const out = new Float32Array(length);
        for (let i = 0; i < length; ++i) {
            const t = (i / sampleRate) % 0.9;
            out[i] = 0.5 * random() * Math.exp(-t * 6.9 / (0.4 + 0.2 * c)) * (t < 0.05 ? 1 : 0.6);
        }
        return out;
    });
}

// The example's own samples: the renderer's aligned Bypass render is the input exactly.
const exampleWav = path.join(workDir, "example.wav");
execFileSync(renderer, ["-q", "--float", "--bypass", "on", "-o", exampleWav, example]);
const takes = {
    example: exampleWav,
    stereo44: path.join(workDir, "stereo44.wav"),
    mono96: path.join(workDir, "mono96.wav"),
    short22: path.join(workDir, "short22.wav"),
};
writeFloatWav(takes.stereo44, 44100, syntheticTake(44100, 2, 4, 1));
writeFloatWav(takes.mono96, 96000, syntheticTake(96000, 1, 3, 2));
writeFloatWav(takes.short22, 22050, syntheticTake(22050, 2, 2.5, 3));

const cases = [
    { take: "example", settings: {} },
    { take: "example", settings: { reduction: 100, decay: 2.5, sensitivity: 80 } },
    { take: "example", settings: { preserve: 0, output: -6.3 } },
    { take: "example", settings: { bypass: 1 } },
    { take: "example", settings: { reduction: 70 }, listenRemoved: true },
    { take: "example", settings: {}, learn: true },
    { take: "stereo44", settings: { reduction: 90, decay: 0.35, output: 12 } },
    { take: "stereo44", settings: {}, learn: true },
    { take: "mono96", settings: { sensitivity: 20, preserve: 100 } },
    { take: "short22", settings: { reduction: 80 }, learn: true },
];

function optionsFor(testCase) {
    const options = Object.entries(testCase.settings).flatMap(([id, value]) => [`--${id}`, id === "bypass" ? (value ? "on" : "off") : String(value)]);
    if (testCase.learn) options.push("--learn");
    if (testCase.listenRemoved) options.push("--listen-removed");
    return options;
}

let failures = 0;

for (const [index, testCase] of cases.entries()) {
    const expected = cli(takes[testCase.take], path.join(workDir, `case${index}.wav`), optionsFor(testCase));
    const input = readWav(takes[testCase.take]);
    const output = input.channels.map((c) => new Float32Array(c.length));
    let at = 0;
    const outcome = renderTake(engineModule, table, arraySource(input.sampleRate, input.channels), {
        settings: testCase.settings,
        learn: testCase.learn,
        listenRemoved: testCase.listenRemoved,
        write: (views, count) => {
            views.forEach((view, c) => output[c].set(view, at));
            at += count;
        },
    });

    let worst = 0;
    const sameShape = expected.channels.length === output.length && expected.channels[0].length === output[0].length && at === output[0].length;
    if (sameShape)
        expected.channels.forEach((channel, c) => channel.forEach((v, i) => { worst = Math.max(worst, Math.abs(v - output[c][i])); }));

    const worstDb = worst > 0 ? 20 * Math.log10(worst) : -Infinity;
    const problems = [];
    if (!sameShape) problems.push(`shape ${output.length}x${at} against ${expected.channels.length}x${expected.channels[0].length}`);
    if (!(worstDb <= -120)) problems.push(`difference ${worstDb.toFixed(1)} dB`);
    if (outcome.clippedSamples !== expected.report.clippedSamples)
        problems.push(`${outcome.clippedSamples} samples at full scale against ${expected.report.clippedSamples}`);

    if (testCase.learn) {
        if (Math.abs(outcome.learning.decay - expected.report.learnedDecay) > 0.01)
            problems.push(`decay ${outcome.learning.decay} against ${expected.report.learnedDecay}`);
        if (outcome.learning.text !== expected.report.learnResult)
            problems.push(`line "${outcome.learning.text}" against "${expected.report.learnResult}"`);
    }

    const name = `${testCase.take} ${JSON.stringify(testCase.settings)}${testCase.learn ? " learn" : ""}${testCase.listenRemoved ? " listen-removed" : ""}`;
    console.log(`${problems.length ? "FAIL" : "ok  "} ${name}: ${worstDb.toFixed(1)} dB${testCase.learn ? `, ${outcome.learning.text}` : ""}${problems.length ? ": " + problems.join("; ") : ""}`);
    failures += problems.length ? 1 : 0;
}

// The page's 24-bit download against the renderer's 24-bit file of the same samples
// (Bypass, aligned: the input itself): halves round away from zero, full scale is kept
// at both ends and beyond it is clipped.
{
    const edges = new Float32Array([-1, -1.5, 1, 1.5, 0.99999994, -0.99999994, -(0.5 + 2 ** -24), 0.5 + 2 ** -24,
                                    -(0.75 + 3 * 2 ** -24), 2 ** -24, -(2 ** -24), -3 * 2 ** -24, 0.25, -0.25, 0]);
    const take = path.join(workDir, "edges.wav");
    const rendered = path.join(workDir, "edges24.wav");
    writeFloatWav(take, 48000, [edges]);
    execFileSync(renderer, ["-q", "--bypass", "on", "-o", rendered, take]);
    const bytes = fs.readFileSync(rendered);
    const layout = parseWavHeader(bytes, bytes.length);
    const expected = bytes.subarray(layout.dataOffset, layout.dataOffset + layout.length * layout.blockAlign);
    const same = layout.bits === 24 && Buffer.from(encodeWavFrames([edges], 0, edges.length, false)).equals(expected);
    console.log(`${same ? "ok  " : "FAIL"} 24-bit samples written as the renderer writes them`);
    failures += same ? 0 : 1;
}

// The render's spectrograms (Spectrogram.h): a tone heard only on the left, from 0.5 s
// to 1.5 s of a 2 s stereo take, shows in its band at its level on the display's scale
// (a full-scale sine at 0 dB, the channels' mean power: a 0.5 sine on one of two
// channels at -9 dB) in the columns it fills, and nowhere in the columns it does not
// reach; whatever the take's length the levels are columns x bands.
{
    const rate = 48000, frames = 2 * rate, columns = 40, hz = 1000;
    const tone = Float32Array.from({ length: frames }, (_, i) => (i >= rate / 2 && i < 1.5 * rate ? 0.5 * Math.sin(2 * Math.PI * hz * i / rate) : 0));
    const engine = new engineModule.Engine(rate, 2, table.limits.renderBlockSize);
    const spectrogram = new engineModule.Spectrogram(rate, 2, columns, frames);
    for (let at = 0; at < frames; at += table.limits.renderBlockSize) {
        const count = Math.min(table.limits.renderBlockSize, frames - at);
        const views = [0, 1].map((c) => new Float32Array(engineModule.HEAPF32.buffer, engine.channel(c), count));
        views[0].set(tone.subarray(at, at + count));
        views[1].fill(0);
        spectrogram.add(engine.channel(0), engine.channel(1), count);
    }
    const address = spectrogram.finish() / 4;
    const levels = engineModule.HEAPF32.slice(address, address + columns * table.spectrum.bands);
    spectrogram.delete();
    engine.delete();

    const { bands, lowestHz, highestHz, floorDb } = table.spectrum;
    const toneBand = Math.round((bands - 1) * Math.log(hz / lowestHz) / Math.log(highestHz / lowestHz));
    const level = (column, band) => levels[column * bands + band];
    const inside = Array.from({ length: 18 }, (_, i) => 11 + i).map((column) => level(column, toneBand));
    const outside = [...Array(9).keys(), ...Array.from({ length: 8 }, (_, i) => 32 + i)].flatMap((column) => Array.from(levels.subarray(column * bands, (column + 1) * bands)));
    const toneDb = -20 * Math.log10(2) - 10 * Math.log10(2);
    const ok = levels.length === columns * bands && inside.every((db) => Math.abs(db - toneDb) <= 1.5) && outside.every((db) => db === floorDb)
        && inside.every((db, i) => db > level(11 + i, toneBand - 12) + 40);
    console.log(`${ok ? "ok  " : "FAIL"} the spectrogram shows a tone in its band and columns at its level: ${Math.min(...inside).toFixed(2)} to `
                + `${Math.max(...inside).toFixed(2)} dB against ${toneDb.toFixed(2)} dB, silence at ${Math.max(...outside)} dB`);
    failures += ok ? 0 : 1;
}

process.exitCode = failures ? 1 : 0;
