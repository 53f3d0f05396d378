// The page soaked in Debian's chromium: CYCLES rounds of open a take, LEARN, render and
// download (32-bit float), with an hour-long stereo take among them. Every download must
// have the length of calverin-render's file for the same take and settings and equal it
// within -120 dB, as the page test holds a render to, every render must show its
// spectrograms, the tab's memory (its renderer processes' resident memory, after a
// garbage collection) must come back to where it was after the first round, and its
// highest during any round, sampled as it runs, must stay within peakBoundMiB.
// Usage: node soak.mjs SITE_DIR CALVERIN_RENDER WORK_DIR [CYCLES [HOUR_AT]]
//   (CYCLES 1 and HOUR_AT 0: the hour alone)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, serveSite, tabMiB } from "./harness.mjs";
import { siteModuleLoader } from "./site-modules.mjs";

const [siteDir, renderer, workDir, cyclesText = "100", hourAtText = "50"] = process.argv.slice(2);
const cycles = Number(cyclesText);
const hourAt = Number(hourAtText);
const memoryBoundMiB = 64;
const peakBoundMiB = 1024;
fs.mkdirSync(workDir, { recursive: true });
const { parseWavHeader, wavHeader, encodeWavFrames } = await siteModuleLoader(siteDir, workDir)("wav.js");

const site = await serveSite(siteDir);
const origin = site.origin;

// Takes of a few seconds at several rates and layouts, and the hour, written as WAV in
// pieces so that the hour is never held whole.
function writeTake(file, sampleRate, channels, seconds, seed) {
    let state = seed;
    const random = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 4294967296) * 2 - 1;
    const frames = Math.round(sampleRate * seconds);
    const out = fs.openSync(file, "w");
    fs.writeSync(out, wavHeader(sampleRate, channels, frames, true));
    for (let start = 0; start < frames; start += 1 << 16) {
        const count = Math.min(1 << 16, frames - start);
        const data = Array.from({ length: channels }, (_, c) => Float32Array.from({ length: count }, (_, i) => {
            const t = ((start + i) / sampleRate) % 0.9;
            return 0.4 * random() * Math.exp(-t * 6.9 / (0.4 + 0.2 * c)) * (t < 0.05 ? 1 : 0.6);
        }));
        fs.writeSync(out, encodeWavFrames(data, 0, count, true));
    }
    fs.closeSync(out);
}

const takes = [];
for (const [rate, channels] of [[48000, 1], [44100, 2], [96000, 2], [22050, 1]]) {
    const file = path.join(workDir, `take-${rate}-${channels}.wav`);
    writeTake(file, rate, channels, 6, rate + channels);
    takes.push(file);
}
const hour = path.join(workDir, "hour.wav");
if (cycles > hourAt)
    writeTake(hour, 48000, 2, 3600, 7);

function rendererOutput(take) {
    const output = path.join(workDir, `cli-${path.basename(take)}`);
    if (!fs.existsSync(output))
        execFileSync(renderer, ["-q", "--learn", "--float", "-o", output, take]);
    return output;
}

// The largest difference, in dB, between two 32-bit float WAV files' samples, read a
// piece at a time; Infinity when their layouts differ.
function worstDb(a, b) {
    const open = (file) => {
        const descriptor = fs.openSync(file, "r");
        const head = Buffer.alloc(Math.min(65536, fs.fstatSync(descriptor).size));
        fs.readSync(descriptor, head, 0, head.length, 0);
        return { descriptor, layout: parseWavHeader(head, fs.fstatSync(descriptor).size) };
    };
    const [x, y] = [open(a), open(b)];
    let worst = x.layout.length === y.layout.length && x.layout.blockAlign === y.layout.blockAlign ? 0 : Infinity;
    const total = x.layout.length * x.layout.blockAlign;
    const piece = 1 << 20;
    const [bx, by] = [Buffer.alloc(piece), Buffer.alloc(piece)];
    for (let at = 0; worst !== Infinity && at < total; at += piece) {
        const count = Math.min(piece, total - at);
        fs.readSync(x.descriptor, bx, 0, count, x.layout.dataOffset + at);
        fs.readSync(y.descriptor, by, 0, count, y.layout.dataOffset + at);
        const [fx, fy] = [new Float32Array(bx.buffer, bx.byteOffset, count / 4), new Float32Array(by.buffer, by.byteOffset, count / 4)];
        for (let i = 0; i < fx.length; ++i) worst = Math.max(worst, Math.abs(fx[i] - fy[i]));
    }
    fs.closeSync(x.descriptor);
    fs.closeSync(y.descriptor);
    return worst > 0 ? 20 * Math.log10(worst) : -Infinity;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "calverin-soak-"));
const downloads = path.join(workDir, "downloads");
const browser = await launchBrowser(profile);

let failures = 0;
try {
    const page = await browser.newPage();
    const session = await page.createCDPSession();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(origin + "/index.html");
    await page.waitForSelector("body[data-ready]");

    async function collectGarbage() {
        await session.send("HeapProfiler.collectGarbage");
        await new Promise((resolve) => setTimeout(resolve, 500));
    }

    let baseline = null;
    const memory = [];
    const peaks = [];

    for (let cycle = 0; cycle < cycles; ++cycle) {
        const take = cycle === hourAt ? hour : takes[cycle % takes.length];
        let peak = tabMiB(browser);
        const sampler = setInterval(() => { peak = Math.max(peak, tabMiB(browser)); }, 250);
        await page.evaluate(() => { document.getElementById("file-info").textContent = ""; });
        await (await page.$("#file")).uploadFile(take);
        await page.waitForFunction((name) => document.getElementById("file-info").textContent.startsWith(name + ":")
                                       || document.getElementById("error").textContent !== "", { timeout: 120000 }, path.basename(take));
        await page.evaluate(() => { document.getElementById("learn-result").textContent = ""; });
        await page.click("#learn");
        await page.waitForFunction(() => /decay|no /.test(document.getElementById("learn-result").textContent)
                                       && !document.getElementById("learn").disabled, { timeout: 600000 });

        fs.rmSync(downloads, { recursive: true, force: true });
        fs.mkdirSync(downloads);
        await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
        await page.select("#format", "float");
        await page.evaluate(() => { document.getElementById("download").hidden = true; });
        await page.click("#render");
        await page.waitForFunction(() => !document.getElementById("download").hidden, { timeout: 1200000 });
        const spectrograms = /^The (reverberant tail|take is silent)/.test(await page.$eval("#spectrogram-summary", (e) => e.textContent));
        await page.click("#download");
        const deadline = Date.now() + 600000;
        let saved = [];
        while (Date.now() < deadline) {
            saved = fs.readdirSync(downloads).filter((name) => !name.endsWith(".crdownload"));
            if (saved.length > 0) break;
            await new Promise((resolve) => setTimeout(resolve, 200));
        }
        const difference = saved.length === 1 ? worstDb(path.join(downloads, saved[0]), rendererOutput(take)) : Infinity;
        clearInterval(sampler);
        const same = difference <= -120 && spectrograms;
        if (!same) failures += 1;

        await collectGarbage();
        const mib = tabMiB(browser);
        memory.push(mib);
        peaks.push(peak);
        if (cycle === 0) baseline = mib;
        console.log(`${same ? "ok  " : "FAIL"} cycle ${cycle + 1}: ${path.basename(take)}, download against the renderer's ${difference.toFixed(1)} dB, `
                    + `spectrograms ${spectrograms ? "shown" : "MISSING"}; tab ${mib.toFixed(0)} MiB, at most ${peak.toFixed(0)} MiB during the round`);
    }

    const end = memory.slice(-5).reduce((a, b) => Math.min(a, b), Infinity);
    const back = end - baseline <= memoryBoundMiB;
    const peak = Math.max(...peaks);
    const bounded = peak <= peakBoundMiB;
    if (!back) failures += 1;
    if (!bounded) failures += 1;
    if (errors.length) failures += 1;
    console.log(`tab memory after the first round ${baseline.toFixed(0)} MiB, highest ${Math.max(...memory).toFixed(0)} MiB, `
                + `lowest of the last five ${end.toFixed(0)} MiB: ${back ? "back" : "NOT back"} within ${memoryBoundMiB} MiB; `
                + `at most ${peak.toFixed(0)} MiB during a round: ${bounded ? "within" : "NOT within"} ${peakBoundMiB} MiB; page errors ${errors.length}`);
} finally {
    await browser.close();
    site.close();
    fs.rmSync(profile, { recursive: true, force: true });
}
console.log(failures === 0 ? "PASS" : `FAIL: ${failures}`);
process.exit(failures === 0 ? 0 : 1);
