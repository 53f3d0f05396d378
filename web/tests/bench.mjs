// Reported, not asserted: the page's render speed in headless chromium for 120 s of 48 kHz
// stereo (from opening the WAV to the download link) beside calverin-render on the same
// file, and the engine's time per 128-frame quantum on a worker thread (what the
// AudioWorklet runs): median, the mean and 99th percentile of the quanta that complete a
// frame, and the slowest quantum.
// Usage: node bench.mjs SITE_DIR CALVERIN_RENDER WORK_DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, serveSite } from "./harness.mjs";
import { siteModuleLoader } from "./site-modules.mjs";

const [siteDir, renderer, workDir] = process.argv.slice(2);
fs.mkdirSync(workDir, { recursive: true });
const { wavHeader, encodeWavFrames } = await siteModuleLoader(siteDir, workDir)("wav.js");

const rate = 48000;
const seconds = 120;
let state = 1;
const random = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 4294967296) * 2 - 1;
const channels = [0, 1].map(() => Float32Array.from({ length: rate * seconds }, (_, i) => 0.3 * random() * Math.exp(-((i / rate) % 1.3) * 5)));
const input = path.join(workDir, "bench-120s.wav");
fs.writeFileSync(input, Buffer.concat([wavHeader(rate, 2, rate * seconds, false), encodeWavFrames(channels, 0, rate * seconds, false)]));

const started = process.hrtime.bigint();
execFileSync(renderer, ["-q", "--float", "-o", path.join(workDir, "bench-out.wav"), input]);
const nativeSeconds = Number(process.hrtime.bigint() - started) / 1e9;

// Cross-origin isolation gives the page's clocks 5 µs steps where they would have 100.
const site = await serveSite(siteDir, { headers: { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" } });
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "calverin-chromium-"));
const browser = await launchBrowser(profile);

try {
    const page = await browser.newPage();
    await (await page.createCDPSession()).send("Browser.setDownloadBehavior", { behavior: "deny" });
    await page.goto(`${site.origin}/index.html`);
    await page.waitForSelector("body[data-ready]");
    await (await page.$("#file")).uploadFile(input);
    await page.waitForFunction(() => /stereo, 48000 Hz/.test(document.getElementById("file-info").textContent), { timeout: 120000 });
    await page.select("#format", "float");
    const webSeconds = await page.evaluate(async () => {
        const begin = performance.now();
        document.getElementById("render").click();
        while (document.getElementById("download").hidden) await new Promise((resolve) => setTimeout(resolve, 20));
        return (performance.now() - begin) / 1000;
    });

    // The quanta are timed on a worker thread of their own, as the worklet runs on the
    // audio thread: the page's thread is interrupted by its timers and the collector.
    const quanta = await page.evaluate(async () => {
        const source = `
            const create = (await import("${location.origin}/calverin-engine.js")).default;
            const engineModule = await create();
            const engine = new engineModule.Engine(48000, 2, 128);
            const times = [];
            for (let q = 0; q < 48000 * 30 / 128; ++q) {
                for (let c = 0; c < 2; ++c) {
                    const buffer = new Float32Array(engineModule.HEAPF32.buffer, engine.channel(c), 128);
                    for (let i = 0; i < 128; ++i) buffer[i] = Math.random() * 0.2 - 0.1;
                }
                const begin = performance.now();
                engine.process(128);
                times.push(performance.now() - begin);
            }
            engine.delete();
            postMessage(times);`;
        const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })), { type: "module" });
        const times = await new Promise((resolve) => { worker.onmessage = ({ data }) => resolve(data); });
        worker.terminate();
        // Every fourth quantum completes a frame (hop 512) and runs the transforms.
        const phases = [0, 1, 2, 3].map((p) => times.filter((_, i) => i % 4 === p));
        const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
        const framePhase = phases.reduce((a, b) => (mean(b) > mean(a) ? b : a));
        const sortedFrames = [...framePhase].sort((a, b) => a - b);
        const sorted = [...times].sort((a, b) => a - b);
        return { median: sorted[Math.floor(sorted.length / 2)], frameQuantum: mean(framePhase),
                 frame99: sortedFrames[Math.floor(0.99 * sortedFrames.length)], worst: sorted[sorted.length - 1] };
    });

    const quantumMs = 128 / 48 ;
    console.log(`render, 120 s of 48 kHz stereo: page (worker) ${webSeconds.toFixed(2)} s = ${(seconds / webSeconds).toFixed(0)}x real time; ` +
                `calverin-render ${nativeSeconds.toFixed(2)} s = ${(seconds / nativeSeconds).toFixed(0)}x real time`);
    console.log(`engine per 128-frame quantum at 48 kHz stereo (quantum ${quantumMs.toFixed(3)} ms): median ${(quanta.median * 1000).toFixed(0)} us, ` +
                `mean of the frame quanta ${(quanta.frameQuantum * 1000).toFixed(0)} us (${(100 * quanta.frameQuantum / quantumMs).toFixed(1)} %), ` +
                `99 % of them within ${(quanta.frame99 * 1000).toFixed(0)} us (${(100 * quanta.frame99 / quantumMs).toFixed(1)} %), ` +
                `slowest single quantum ${(quanta.worst * 1000).toFixed(0)} us`);
} finally {
    await browser.close();
    site.close();
    fs.rmSync(profile, { recursive: true, force: true });
}
