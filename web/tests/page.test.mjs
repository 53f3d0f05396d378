// The page in Debian's chromium, headless, driven by puppeteer-core: it loads with no
// console error and no request outside its origin; on the bundled example LEARN finds
// the renderer's decay, renders and downloads equal calverin-render --float within
// -120 dB, Bypass renders the input exactly and controls moved by keyboard render as
// the renderer's options do; a render's spectrograms are drawn and say the tail's drop;
// MP3 and Ogg files open at their own rates; bad files leave a clear message and a
// usable page; the live worklet plays as the engine streams and posts the engine's own
// display levels; the clip lamps light per channel and the live spectrum reads out by
// keyboard and in a live region; a file from the launch queue opens.
// Usage: node page.test.mjs SITE_DIR CALVERIN_RENDER EXAMPLE.flac WORK_DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { checker, launchBrowser, serveSite, worstDb } from "./harness.mjs";
import { siteModuleLoader } from "./site-modules.mjs";

const [siteDir, renderer, example, workDir] = process.argv.slice(2);
fs.mkdirSync(workDir, { recursive: true });
const { parseWavHeader, decodeWavFrames, wavHeader, encodeWavFrames } = await siteModuleLoader(siteDir, workDir)("wav.js");

const site = await serveSite(siteDir);
const origin = site.origin;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "calverin-chromium-"));
const browser = await launchBrowser(profile, ["--autoplay-policy=no-user-gesture-required"]);
const check = checker();

function readWav(bytes) {
    const layout = parseWavHeader(bytes, bytes.length);
    return decodeWavFrames(layout, bytes.subarray(layout.dataOffset, layout.dataOffset + layout.length * layout.blockAlign));
}

function cli(options) {
    const output = path.join(workDir, `cli-${options.join("_").replace(/[^\w.-]/g, "")}.wav`);
    execFileSync(renderer, ["-q", "--float", "-o", output, "--report", output + ".json", ...options, example]);
    return { channels: readWav(fs.readFileSync(output)), report: JSON.parse(fs.readFileSync(output + ".json", "utf8"))[0] };
}

try {
    const page = await browser.newPage();
    const errors = [];
    const outside = [];
    page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
    page.on("pageerror", (error) => errors.push(String(error)));
    page.on("request", (request) => {
        const url = request.url();
        if (!url.startsWith(origin + "/") && !url.startsWith("blob:") && !url.startsWith("data:")) outside.push(url);
    });
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "deny" });
    await page.setViewport({ width: 360, height: 800 });

    await page.goto(origin + "/index.html");
    await page.waitForSelector("body[data-ready]");
    check("page loads", true);

    // The bundled example, LEARN.
    await page.click("#example");
    await page.waitForFunction(() => /mono, 48000 Hz/.test(document.getElementById("file-info").textContent), { timeout: 60000 });
    const learnReport = cli(["--learn"]).report;
    await page.click("#learn");
    await page.waitForFunction(() => /decay/.test(document.getElementById("learn-result").textContent) && !document.getElementById("learn").disabled, { timeout: 120000 });
    const learnLine = await page.$eval("#learn-result", (e) => e.textContent);
    const decayField = await page.$eval("#text-decay", (e) => e.value);
    check("LEARN shows the renderer's line", learnLine === learnReport.learnResult, `"${learnLine}"`);
    check("LEARN puts about 1.19 s in Decay", Math.abs(parseFloat(decayField) - 1.19) <= 0.01 && Math.abs(parseFloat(decayField) - learnReport.learnedDecay) <= 0.01, decayField);

    async function renderOnPage(format) {
        await page.select("#format", format);
        await page.evaluate(() => { document.getElementById("download").hidden = true; });
        await page.click("#render");
        await page.waitForFunction(() => !document.getElementById("download").hidden, { timeout: 120000 });
        const base64 = await page.evaluate(async () => {
            const bytes = new Uint8Array(await (await fetch(document.getElementById("download").href)).arrayBuffer());
            let text = "";
            for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
            return btoa(text);
        });
        return readWav(new Uint8Array(Buffer.from(base64, "base64")));
    }

    const learned = cli(["--learn"]).channels;
    const floatDb = worstDb(await renderOnPage("float"), learned);
    check("render (32-bit float) equals calverin-render --learn --float", floatDb <= -120, `${floatDb.toFixed(1)} dB`);

    // The render's spectrograms: the canvas at its size in device pixels, both lanes drawn,
    // the tail's drop said (more than the louder parts'), and a cursor that reads out the
    // take from its start to its end.
    const spectrogram = await page.evaluate(() => {
        const canvas = document.getElementById("spectrogram");
        const g = canvas.getContext("2d");
        const lane = (top) => {
            const pixels = g.getImageData(0, top, canvas.width, Math.floor(canvas.height / 2) - 4).data;
            let lit = 0;
            for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 120) ++lit;
            return lit / (pixels.length / 4);
        };
        const ratio = window.devicePixelRatio;
        canvas.focus();
        canvas.dispatchEvent(new KeyboardEvent("keydown", { key: "Home" }));
        const first = canvas.getAttribute("aria-valuetext");
        canvas.dispatchEvent(new KeyboardEvent("keydown", { key: "End" }));
        return { width: canvas.width, height: canvas.height, expected: [Math.round(canvas.clientWidth * ratio), Math.round(canvas.clientHeight * ratio)],
                 before: lane(0), after: lane(Math.ceil(canvas.height / 2) + 4), columns: Number(canvas.getAttribute("aria-valuemax")) + 1,
                 waveformColumns: document.getElementById("picture").width, first, last: canvas.getAttribute("aria-valuetext"),
                 summary: document.getElementById("spectrogram-summary").textContent };
    });
    const drops = /tail is ([\d.]+) dB lower .* parts, ([\d.]+) dB lower/.exec(spectrogram.summary);
    check("the spectrograms are drawn at the canvas's size, in the waveform's columns",
          spectrogram.width === spectrogram.expected[0] && spectrogram.height === spectrogram.expected[1] && spectrogram.width >= 300
              && spectrogram.before > 0.2 && spectrogram.after > 0.2 && spectrogram.columns === spectrogram.waveformColumns,
          JSON.stringify({ ...spectrogram, summary: undefined }));
    check("the spectrograms say the tail dropped more than the louder parts", drops !== null && Number(drops[1]) > Number(drops[2]) && Number(drops[2]) >= 0,
          `"${spectrogram.summary}"`);
    const pcmDb = worstDb(await renderOnPage("24"), learned);
    check("render (24-bit) equals calverin-render --learn within 24-bit rounding", pcmDb <= -120, `${pcmDb.toFixed(1)} dB`);

    // Cancel, pressed as the render starts: it stops, nothing is offered for download, not
    // even later, and the buttons work again (the next render, below, runs).
    await page.evaluate(() => {
        document.getElementById("download").hidden = true;
        document.getElementById("render").click();
        document.getElementById("cancel").click();
    });
    const cancelled = await page.evaluate(() => ({
        info: document.getElementById("render-info").textContent,
        progressHidden: document.getElementById("progress").hidden,
        renderEnabled: !document.getElementById("render").disabled,
    }));
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const downloadHidden = await page.$eval("#download", (e) => e.hidden);
    check("Cancel stops the render and offers nothing", cancelled.info === "Cancelled." && cancelled.progressHidden
          && cancelled.renderEnabled && downloadHidden, JSON.stringify({ ...cancelled, downloadHidden }));

    // Bypass: the input itself, aligned.
    await page.focus("#bypass");
    await page.keyboard.press("Space");
    const input = cli(["--bypass", "on"]).channels;
    const bypassDb = worstDb(await renderOnPage("float"), input);
    check("Bypass renders the input exactly", bypassDb === -Infinity, `${bypassDb} dB`);
    const bypassSummary = await page.$eval("#spectrogram-summary", (e) => e.textContent);
    check("after a Bypass render the spectrograms say nothing changed", /tail is unchanged .* parts, unchanged/.test(bypassSummary), `"${bypassSummary}"`);
    await page.keyboard.press("Tab");
    await page.focus("#bypass");
    await page.keyboard.press("Space");

    // Controls moved by keyboard.
    await page.focus("#knob-reduction");
    await page.keyboard.press("End");
    await page.focus("#knob-output");
    for (let i = 0; i < 25; ++i) await page.keyboard.press("ArrowLeft");
    const moved = await page.evaluate(() => [document.getElementById("text-reduction").value, document.getElementById("text-output").value]);
    const keyboardDb = worstDb(await renderOnPage("float"), cli(["--decay", "1.19", "--reduction", "100", "--output", "-2.5"]).channels);
    check("keyboard-moved controls render as --reduction 100 --output -2.5", keyboardDb <= -120, `${moved.join(", ")}: ${keyboardDb.toFixed(1)} dB`);

    // Compressed files open at the rate they were made at, not the decoder's 48 kHz.
    execFileSync("sox", ["-n", "-r", "22050", "-c", "2", path.join(workDir, "tone-22050.ogg"), "synth", "1", "sine", "440"]);
    const compressed = [[path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures", "tone-44100.mp3"), /mono, 44100 Hz/],
                        [path.join(workDir, "tone-22050.ogg"), /stereo, 22050 Hz/]];
    for (const [file, expected] of compressed) {
        await (await page.$("#file")).uploadFile(file);
        await page.waitForFunction((name) => document.getElementById("file-info").textContent.startsWith(name + ":")
                                       || document.getElementById("error").textContent !== "", { timeout: 30000 }, path.basename(file));
        const info = await page.$eval("#file-info", (e) => e.textContent);
        check(`${path.extname(file).slice(1)} opens at its own rate`, expected.test(info) && !/48 kHz/.test(info), `"${info}"`);
    }

    // Bad inputs.
    const wav = (rate, channels, frames, cut = 0) => {
        const data = Array.from({ length: channels }, () => new Float32Array(frames).fill(0.1));
        const bytes = Buffer.concat([wavHeader(rate, channels, frames, true), encodeWavFrames(data, 0, frames, true)]);
        return bytes.subarray(0, bytes.length - cut);
    };
    const hugeFlac = Buffer.alloc(64);
    hugeFlac.write("fLaC", 0);
    hugeFlac.set([0x80, 0, 0, 34, 0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x0b, 0xb8, 0x02, 0xf7, 0xff, 0xff, 0xff, 0xff], 4);
    const bad = [
        ["not audio", "notes.wav", Buffer.from("These are not the samples you are looking for.\n".repeat(20)), /not audio/],
        ["empty", "empty.wav", Buffer.alloc(0), /empty/],
        ["truncated", "cut.wav", wav(48000, 2, 48000, 1000), /truncated/],
        ["6 channels", "surround.wav", wav(48000, 6, 4800), /6 channels/],
        ["rate 4000 Hz", "low.wav", wav(4000, 1, 4000), /4000 Hz.*8 kHz to 384 kHz/],
        ["rate 400000 Hz", "high.wav", wav(400000, 1, 4000), /400000 Hz/],
        ["too large for memory", "huge.flac", hugeFlac, /too large/],
    ];
    for (const [name, fileName, bytes, expected] of bad) {
        const file = path.join(workDir, fileName);
        fs.writeFileSync(file, bytes);
        await page.evaluate(() => { document.getElementById("error").textContent = ""; });
        const chooser = await page.$("#file");
        await chooser.uploadFile(file);
        await page.waitForFunction(() => document.getElementById("error").textContent !== "", { timeout: 30000 });
        const message = await page.$eval("#error", (e) => e.textContent);
        check(`bad input: ${name}`, expected.test(message), `"${message}"`);
    }
    await page.click("#example");
    await page.waitForFunction(() => /mono, 48000 Hz/.test(document.getElementById("file-info").textContent), { timeout: 60000 });
    check("the page is usable after the bad inputs", !(await page.$eval("#render", (e) => e.disabled)));

    // The live player: the worklet in an offline context, recorded, against the
    // renderer's unaligned output (--raw), which is the engine's streaming output. An
    // offline context renders faster than messages reach the player, so it is told to
    // play in its options and starts with the default settings. Once the take and the
    // latency have played, the player says so and falls silent, without an error.
    const live = await page.evaluate(async () => {
        const rate = 48000;
        const wasm = await WebAssembly.compileStreaming(fetch("calverin-engine.wasm"));
        const flac = await (await fetch("reverberant-speech.flac")).arrayBuffer();
        const samples = [(await new OfflineAudioContext(1, 1, rate).decodeAudioData(flac)).getChannelData(0)];
        const context = new OfflineAudioContext(1, samples[0].length + 4096 + rate / 2, rate);
        await context.audioWorklet.addModule("worklet.js");
        const node = new AudioWorkletNode(context, "calverin-player", { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
                                                                      processorOptions: { wasm, sampleRate: rate, samples, playing: true } });
        node.connect(context.destination);
        let failed = false;
        node.onprocessorerror = () => { failed = true; };
        const messages = [];
        const ended = new Promise((resolve) => {
            node.port.onmessage = ({ data }) => {
                messages.push(data);
                if (data.type === "ended") resolve(true);
            };
        });
        const rendered = await context.startRendering();

        // The same samples through an engine of the page's own, quantum by quantum: the
        // display levels of every frame, by the frame's number.
        const engineModule = await (await import("./calverin-engine.js")).default();
        const engine = new engineModule.Engine(rate, 1, 128);
        engine.analyseDisplay(true);
        const direct = new Map();
        for (let at = 0; at < context.length; at += 128) {
            const buffer = new Float32Array(engineModule.HEAPF32.buffer, engine.channel(0), 128);
            buffer.fill(0);
            buffer.set(samples[0].subarray(Math.min(at, samples[0].length), Math.min(at + 128, samples[0].length)));
            engine.process(128);
            if (!direct.has(engine.displayStamp()))
                direct.set(engine.displayStamp(), new Float32Array(engineModule.HEAPF32.buffer, engine.displayLevels(), engine.displayValues()).slice());
        }
        engine.delete();
        const endedInTime = await Promise.race([ended, new Promise((resolve) => setTimeout(() => resolve(false), 5000))]);
        const start = messages.find((m) => m.type === "started");
        const recorded = rendered.getChannelData(0);
        const compared = samples[0].length + 2048;
        const played = Math.ceil(compared / 128) * 128;
        const silentAfter = start ? recorded.subarray(start.frame + played).every((v) => v === 0) : false;
        const bytes = new Uint8Array(recorded.buffer, (start?.frame ?? 0) * 4, compared * 4);
        let text = "";
        for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
        const spectra = messages.filter((m) => m.type === "spectrum" && m.stamp > 0);
        const differing = spectra.filter((m) => !direct.has(m.stamp) || m.levels.some((level, i) => level !== direct.get(m.stamp)[i]));
        const perSecond = spectra.length / (samples[0].length / rate);
        return { start, failed, endedInTime, silentAfter, base64: btoa(text), spectra: spectra.length, differing: differing.length, perSecond };
    });
    const liveOutput = [new Float32Array(new Uint8Array(Buffer.from(live.base64, "base64")).buffer)];
    const liveDb = worstDb(liveOutput, cli(["--raw"]).channels);
    check("the live worklet's output equals the engine's streaming output", liveDb <= -120 && live.start?.position === 0,
          `started at frame ${live.start?.frame}: ${liveDb.toFixed(1)} dB`);
    check("the live worklet posts the engine's display levels, about 30 times a second",
          live.spectra > 0 && live.differing === 0 && live.perSecond > 25 && live.perSecond < 35,
          `${live.spectra} spectra (${live.perSecond.toFixed(1)} a second), ${live.differing} differing from the engine's own`);
        check("the live worklet ends the take without an error and falls silent", live.endedInTime && !live.failed && live.silentAfter,
          JSON.stringify({ ended: live.endedInTime, processorError: live.failed, silentAfter: live.silentAfter }));

    // Live playback in the page, from a position chosen before the first Play: it plays
    // from there (the time shown never goes back before it), stops by itself at the end
    // with the Play button back, and shows no error.
    const playback = await page.evaluate(async () => {
        const position = document.getElementById("position");
        const play = document.getElementById("play");
        const from = Number(position.max) - 0.5;
        position.value = String(from);
        position.dispatchEvent(new Event("change"));
        const shown = [];
        const watch = new MutationObserver(() => shown.push(document.getElementById("time").textContent));
        watch.observe(document.getElementById("time"), { childList: true, characterData: true, subtree: true });
        const within30s = (condition) => new Promise((resolve) => {
            const deadline = Date.now() + 30000;
            const poll = () => (condition() ? resolve(true) : Date.now() > deadline ? resolve(false) : setTimeout(poll, 20));
            poll();
        });
        play.click();
        const started = await within30s(() => play.dataset.playing);
        const stopped = started && await within30s(() => !play.dataset.playing);
        watch.disconnect();
        const seconds = (text) => { const [m, s] = text.split(" / ")[0].split(":").map(Number); return m * 60 + s; };
        return { from, started, stopped, label: play.textContent, error: document.getElementById("error").textContent,
                 earliest: shown.length ? Math.min(...shown.map(seconds)) : null, shown: shown.length };
    });
    check("the page plays from a position chosen before Play and stops by itself at the end",
          playback.started && playback.stopped && playback.label === "Play" && playback.error === ""
              && playback.earliest !== null && playback.earliest >= Math.floor(playback.from),
          JSON.stringify(playback));

    // The live spectrum in the page on a stereo take whose left channel is at full scale,
    // through Bypass: the left lamp lights, the right stays dark, the live region says the
    // levels, the cursor reads out a band; once playback stops the lamp goes dark after
    // the editor's hold.
    const clipping = path.join(workDir, "clipping-left.wav");
    {
        const frames = 48000 * 4;
        const left = Float32Array.from({ length: frames }, (_, i) => (Math.floor(i / 240) % 2 ? 1 : -1));
        const right = Float32Array.from({ length: frames }, (_, i) => 0.01 * Math.sin(2 * Math.PI * 440 * i / 48000));
        fs.writeFileSync(clipping, Buffer.concat([wavHeader(48000, 2, frames, true), encodeWavFrames([left, right], 0, frames, true)]));
    }
    await (await page.$("#file")).uploadFile(clipping);
    await page.waitForFunction(() => /^clipping-left\.wav: stereo/.test(document.getElementById("file-info").textContent), { timeout: 30000 });
    await page.click("#bypass");
    await page.click("#play");
    await page.waitForFunction(() => document.getElementById("clip-left").classList.contains("lit"), { timeout: 10000 }).catch(() => {});
    await page.waitForFunction(() => /Loudest bands/.test(document.getElementById("spectrum-levels").textContent), { timeout: 10000 }).catch(() => {});
    await page.focus("#spectrum");
    await page.keyboard.press("End");
    const lamps = await page.evaluate(() => ({
        left: document.getElementById("clip-left").classList.contains("lit"), right: document.getElementById("clip-right").classList.contains("lit"),
        leftLabel: document.getElementById("clip-left").getAttribute("aria-label"), said: document.getElementById("spectrum-levels").textContent,
        band: document.getElementById("spectrum").getAttribute("aria-valuetext"),
    }));
    await page.click("#play");
    await page.click("#bypass");
    const darkAfter = await page.evaluate(async () => {
        const stopped = performance.now();
        while (document.getElementById("clip-left").classList.contains("lit") && performance.now() - stopped < 5000)
            await new Promise((resolve) => setTimeout(resolve, 50));
        return (performance.now() - stopped) / 1000;
    });
    check("the left clip lamp lights for a clipping left channel, the right stays dark",
          lamps.left && !lamps.right && /Left output reached full scale/.test(lamps.leftLabel), JSON.stringify(lamps));
    check("the live region says the loudest bands and the clipping", /^Loudest bands: input −?\d+ dB, output −?\d+ dB, removed −?\d+ dB\. The output reached full scale \(L\)\.$/.test(lamps.said),
          `"${lamps.said}"`);
    check("the spectrum's cursor reads out a band by keyboard", /^20 kHz: input −?\d+ dB, output −?\d+ dB, removed −?\d+ dB$/.test(lamps.band), `"${lamps.band}"`);
    check("the lamp goes dark about 1.5 s after playback stops", darkAfter > 0.5 && darkAfter < 3, `${darkAfter.toFixed(2)} s`);

    // An installed app opened with a file from the system: the page takes it from the
    // launch queue (here one of the test's own, as the browser would hand it over).
    const launched = await browser.newPage();
    launched.on("pageerror", (error) => errors.push(String(error)));
    await launched.evaluateOnNewDocument(() => {
        Object.defineProperty(window, "launchQueue", { value: { setConsumer: (consumer) => { window.launchConsumer = consumer; } } });
    });
    await launched.goto(origin + "/index.html");
    await launched.waitForSelector("body[data-ready]");
    await launched.evaluate(async () => {
        const file = new File([await (await fetch("reverberant-speech.flac")).blob()], "from-the-system.flac");
        window.launchConsumer({ files: [{ kind: "file", name: file.name, getFile: async () => file }] });
    });
    const launchInfo = await launched.waitForFunction(() => /^from-the-system\.flac: mono, 48000 Hz/.test(document.getElementById("file-info").textContent),
                                                      { timeout: 30000 }).then(() => true, () => false);
    check("a file handed over by the launch queue opens", launchInfo);
    await launched.close();

    check("no console error", errors.length === 0, errors.join(" | "));
    check("no request outside the page's origin", outside.length === 0, outside.join(" "));
} finally {
    await browser.close();
    site.close();
    fs.rmSync(profile, { recursive: true, force: true });
}

process.exitCode = check.failures() ? 1 : 0;
