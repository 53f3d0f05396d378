// The page: opens a take, builds the controls from the parameter table, plays the take
// through the engine in an AudioWorklet, and has the worker LEARN and render.
import { AudioFileError, parseWavHeader, decodeWavFrames } from "./wav.js";
import { Peaks } from "./peaks.js";
import { ownSampleRate } from "./rates.js";

const lowestRate = 8000;
const highestRate = 384000;
// Decoded samples the page holds for playback and the picture (a WAV file renders from
// the file itself, whatever its length).
const playbackBudgetBytes = 1 << 30;
const $ = (id) => document.getElementById(id);

const state = { parameters: [], values: {}, take: null, name: "", audio: null, worker: null, busy: false };

function formatValue(p, value) {
    if (p.kind === "toggle") return value > 0.5 ? "on" : "off";
    return value.toFixed(p.knob.decimalPlaces) + p.knob.suffix;
}

// The knob's travel for a value, with the parameter's skew (its value at mid-travel).
function proportionOf(p, value) {
    const linear = (value - p.minimum) / (p.maximum - p.minimum);
    if (!p.skewCentre) return linear;
    const skew = Math.log(0.5) / Math.log((p.skewCentre - p.minimum) / (p.maximum - p.minimum));
    return Math.pow(Math.max(linear, 0), skew);
}

function knobSvg(p) {
    const marks = p.knob.scale.map((mark) => {
        const angle = (-135 + 270 * proportionOf(p, mark.value)) * Math.PI / 180;
        return `<line x1="${50 + 40 * Math.sin(angle)}" y1="${50 - 40 * Math.cos(angle)}" x2="${50 + 46 * Math.sin(angle)}" y2="${50 - 46 * Math.cos(angle)}" stroke="var(--ink)" stroke-width="2"/>`;
    }).join("");
    return `<svg viewBox="0 0 100 100" aria-hidden="true">${marks}<circle cx="50" cy="50" r="34" fill="var(--gripDark)" stroke="var(--gripLight)" stroke-width="4"/>` +
        `<circle cx="50" cy="50" r="24" fill="var(--metal)"/><line class="pointer" x1="50" y1="50" x2="50" y2="20" stroke="var(--panelDark)" stroke-width="5" stroke-linecap="round"/></svg>`;
}

function buildControls() {
    for (const p of state.parameters) {
        state.values[p.id] = p.defaultValue;
        if (!p.knob) continue;

        const box = document.createElement("div");
        box.className = "knob";
        box.title = p.knob.tooltip;
        box.innerHTML = `<label for="knob-${p.id}">${p.knob.name}</label>${knobSvg(p)}` +
            `<input type="range" id="knob-${p.id}" min="${p.minimum}" max="${p.maximum}" step="${p.step}" value="${p.defaultValue}" aria-describedby="hint-${p.id}">` +
            `<input type="text" id="text-${p.id}" inputmode="decimal" aria-label="${p.name} value in ${p.unit}">` +
            `<p class="hint engraved" id="hint-${p.id}">${p.knob.hint}</p>`;
        $("knobs").append(box);
        $(`knob-${p.id}`).addEventListener("input", (event) => setValue(p, Number(event.target.value)));
        $(`text-${p.id}`).addEventListener("change", (event) => {
            const typed = parseFloat(event.target.value);
            setValue(p, Number.isFinite(typed) ? typed : state.values[p.id]);
        });
        box.addEventListener("dblclick", () => setValue(p, p.defaultValue));
        showValue(p);
    }
}

function showValue(p) {
    const value = state.values[p.id];
    if (!p.knob) return;
    const slider = $(`knob-${p.id}`);
    slider.value = value;
    slider.setAttribute("aria-valuetext", formatValue(p, value));
    $(`text-${p.id}`).value = formatValue(p, value);
    const angle = -135 + 270 * proportionOf(p, value);
    slider.parentElement.querySelector(".pointer").setAttribute("transform", `rotate(${angle} 50 50)`);
}

function setValue(p, value) {
    const stepped = p.kind === "toggle" ? (value > 0.5 ? 1 : 0)
        : Math.min(p.maximum, Math.max(p.minimum, p.minimum + p.step * Math.round((value - p.minimum) / p.step)));
    state.values[p.id] = stepped;
    showValue(p);
    sendSettingsToPlayer();
}

function settings() {
    return { ...state.values };
}

function setToggle(button, pressed) {
    button.setAttribute("aria-pressed", String(pressed));
}

function showError(text) {
    $("error").textContent = text;
}

// ----- Opening a take -----

function readFlacInfo(bytes) {
    if (bytes.length < 42 || String.fromCharCode(...bytes.subarray(0, 4)) !== "fLaC") return null;
    const b = bytes.subarray(8);
    return {
        sampleRate: (b[10] << 12) | (b[11] << 4) | (b[12] >> 4),
        channels: ((b[12] >> 1) & 7) + 1,
        length: (b[13] & 0x0f) * 2 ** 32 + ((b[14] << 24) >>> 0) + (b[15] << 16) + (b[16] << 8) + b[17],
    };
}

function checkLayout(channels, sampleRate) {
    if (channels > 2)
        throw new AudioFileError(`The file has ${channels} channels; Calverin processes mono or stereo files. Mix it down to stereo first.`);
    if (sampleRate < lowestRate || sampleRate > highestRate)
        throw new AudioFileError(`The file's sample rate, ${sampleRate} Hz, is outside the 8 kHz to 384 kHz Calverin supports.`);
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
async function openTake(file) {
    if (file.size === 0) throw new AudioFileError("The file is empty.");
    const head = new Uint8Array(await file.slice(0, 65536).arrayBuffer());
    const wav = parseWavHeader(head, file.size);

    if (wav !== null) {
        checkLayout(wav.channels, wav.sampleRate);
        if (wav.length === 0) throw new AudioFileError("The WAV file holds no audio.");
        const take = { kind: "wav", file, layout: wav, sampleRate: wav.sampleRate, channels: wav.channels, length: wav.length, samples: null };
        if (wav.length * wav.channels * 4 <= playbackBudgetBytes)
            take.samples = decodeWavFrames(wav, new Uint8Array(await file.slice(wav.dataOffset, wav.dataOffset + wav.length * wav.blockAlign).arrayBuffer()));
        return take;
    }

    const flac = readFlacInfo(head);
    if (flac !== null) {
        checkLayout(flac.channels, flac.sampleRate);
        if (flac.length > 0) checkBudget(flac.length, flac.channels);
    }
    if (file.size > playbackBudgetBytes) checkBudget(file.size, 1);

    // The browser decodes at its context's rate: a context at the file's own rate (read
    // from its headers; 48 kHz where they say none reliably) keeps the samples as they are.
    const bytes = new Uint8Array(await file.arrayBuffer());
    const ownRate = flac?.sampleRate ?? ownSampleRate(bytes);
    if (ownRate !== null) checkLayout(1, ownRate);
    const buffer = await decodeWithBrowser(bytes, ownRate ?? 48000);
    checkLayout(buffer.numberOfChannels, buffer.sampleRate);
    if (buffer.length === 0) throw new AudioFileError("The file holds no audio.");
    if (flac !== null && flac.length > 0 && buffer.length < flac.length)
        throw new AudioFileError(`The file is truncated: it holds ${buffer.length} of the ${flac.length} frames its header announces.`);
    const samples = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
    return { kind: "pcm", sampleRate: buffer.sampleRate, channels: samples.length, length: buffer.length, samples, resampled: ownRate === null };
}

// What the worker needs of the take (it reads WAV files itself).
function workerTake(take) {
    return take.kind === "wav" ? { kind: "wav", file: take.file, layout: take.layout }
        : { kind: "pcm", sampleRate: take.sampleRate, channels: take.samples };
}

async function loadFile(file, name) {
    if (state.busy) return;
    showError("");
    $("file-info").textContent = `Opening ${name}…`;
    try {
        const take = await openTake(file);
        stopPlayer();
        state.take = take;
        state.name = name;
        const seconds = take.length / take.sampleRate;
        $("file-info").textContent = `${name}: ${take.channels === 1 ? "mono" : "stereo"}, ${take.sampleRate} Hz, ${formatTime(seconds)}` +
            (take.resampled ? " (decoded by the browser at 48 kHz)" : "") + (take.samples ? "" : "; too long for live playback, renders from the file");
        $("learn").disabled = false;
        $("render").disabled = false;
        $("play").disabled = !take.samples;
        $("position").disabled = !take.samples;
        $("learn-result").textContent = "";
        $("render-info").textContent = "";
        drawPicture(take.samples ? inputPeaks(take) : null, null);
        updateTime(0);
    } catch (error) {
        $("file-info").textContent = state.take ? `Still open: ${state.name}` : "";
        showError(error instanceof AudioFileError ? error.message
            : error instanceof RangeError ? "The file is too large for this tab's memory." : `The file could not be opened: ${error.message}`);
    }
}

// ----- Worker: LEARN and render -----

function startWorker() {
    state.worker?.terminate();
    state.worker = new Worker("worker.js", { type: "module" });
}

function runInWorker(message, onResult) {
    state.busy = true;
    $("progress").hidden = false;
    $("progress").value = 0;
    $("cancel").hidden = false;
    for (const id of ["learn", "render"]) $(id).disabled = true;

    const finish = () => {
        state.busy = false;
        $("progress").hidden = true;
        $("cancel").hidden = true;
        for (const id of ["learn", "render"]) $(id).disabled = !state.take;
    };

    state.worker.onmessage = ({ data }) => {
        if (data.type === "progress") {
            $("progress").value = data.fraction;
            return;
        }
        finish();
        if (data.type === "error") showError(data.message);
        else onResult(data);
    };
    state.worker.onerror = (event) => {
        finish();
        showError(`The render failed: ${event.message}`);
        startWorker();
    };
    state.cancel = () => {
        startWorker();
        finish();
        $("render-info").textContent = "Cancelled.";
    };
    state.worker.postMessage(message);
}

function learn() {
    $("learn-result").textContent = "Learning…";
    runInWorker({ type: "learn", take: workerTake(state.take), settings: settings() }, (result) => {
        const decay = state.parameters.find((p) => p.id === "decay");
        if (result.learned) setValue(decay, result.decay);
        $("learn-result").textContent = result.text;
    });
}

function render() {
    showError("");
    $("render-info").textContent = "Rendering…";
    const format = $("format").value;
    runInWorker({ type: "render", take: workerTake(state.take), settings: settings(), format, columns: $("picture").width }, (result) => {
        const link = $("download");
        if (link.href) URL.revokeObjectURL(link.href);
        link.href = URL.createObjectURL(result.blob);
        link.download = state.name.replace(/\.[^.]*$/, "") + "-calverin.wav";
        link.textContent = `Download ${link.download}`;
        link.hidden = false;
        $("render-info").textContent = result.clippedSamples > 0
            ? `Rendered. ${result.clippedSamples} output samples reached full scale (marked red below).` : "Rendered.";
        drawPicture(state.take.samples ? inputPeaks(state.take) : null, result.peaks);
        link.click();
    });
}

// ----- Picture -----

function inputPeaks(take) {
    const peaks = new Peaks($("picture").width, take.length);
    peaks.add(take.samples, take.length);
    return peaks;
}

function drawPicture(before, after) {
    const canvas = $("picture");
    const g = canvas.getContext("2d");
    const style = getComputedStyle(document.documentElement);
    const half = canvas.height / 2;
    g.clearRect(0, 0, canvas.width, canvas.height);
    const lane = (peaks, top, colour) => {
        if (!peaks) return;
        const middle = top + half / 2;
        for (let x = 0; x < peaks.columns; ++x) {
            g.fillStyle = peaks.full[x] ? style.getPropertyValue("--clipLampLit") : colour;
            const high = Math.min(1, peaks.high[x]), low = Math.max(-1, peaks.low[x]);
            g.fillRect(x, middle - high * half / 2, 1, Math.max(1, (high - low) * half / 2));
        }
    };
    lane(before, 0, style.getPropertyValue("--metal"));
    lane(after, half, style.getPropertyValue("--amber"));
    g.fillStyle = style.getPropertyValue("--ink");
    g.fillRect(0, half, canvas.width, 1);
}

// ----- Live playback in the AudioWorklet -----

let engineWasm = null;

async function startPlayer() {
    const take = state.take;
    if (!state.audio || state.audio.take !== take) {
        stopPlayer();
        engineWasm ??= await WebAssembly.compileStreaming(fetch("calverin-engine.wasm"));
        const context = new AudioContext({ sampleRate: take.sampleRate });
        await context.audioWorklet.addModule("worklet.js");
        const node = new AudioWorkletNode(context, "calverin-player", {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [take.channels],
            processorOptions: { wasm: engineWasm, sampleRate: take.sampleRate, samples: take.samples },
        });
        node.connect(context.destination);
        node.onprocessorerror = () => showError("Live playback stopped: the audio engine failed.");
        node.port.onmessage = ({ data }) => {
            if (data.type === "position") updateTime(data.seconds);
            if (data.type === "ended") setPlaying(false);
        };
        state.audio = { context, node, take };
        sendSettingsToPlayer();
        // A position chosen before the first Play is where playback starts.
        node.port.postMessage({ type: "seek", seconds: Number($("position").value) });
    }
    await state.audio.context.resume();
    state.audio.node.port.postMessage({ type: "play", playing: true });
    setPlaying(true);
}

function stopPlayer() {
    if (!state.audio) return;
    state.audio.context.close();
    state.audio = null;
    setPlaying(false);
}

function setPlaying(playing) {
    $("play").textContent = playing ? "Pause" : "Play";
    $("play").dataset.playing = playing ? "1" : "";
}

function sendSettingsToPlayer() {
    state.audio?.node.port.postMessage({ type: "settings", settings: settings(),
        listenRemoved: $("listen").getAttribute("aria-pressed") === "true" });
}

function formatTime(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

function updateTime(seconds) {
    const total = state.take ? state.take.length / state.take.sampleRate : 0;
    $("position").max = String(total || 1);
    if (document.activeElement !== $("position")) $("position").value = String(seconds);
    $("position").setAttribute("aria-valuetext", `${formatTime(seconds)} of ${formatTime(total)}`);
    $("time").textContent = `${formatTime(seconds)} / ${formatTime(total)}`;
}

// ----- Wiring -----

async function main() {
    state.parameters = await (await fetch("parameters.json")).json();
    buildControls();
    startWorker();

    $("file").addEventListener("change", () => {
        const file = $("file").files[0];
        if (file) loadFile(file, file.name);
        $("file").value = "";
    });
    $("example").addEventListener("click", async () => {
        const response = await fetch("reverberant-speech.flac");
        loadFile(await response.blob(), "reverberant-speech.flac");
    });
    const zone = document.body;
    zone.addEventListener("dragover", (event) => { event.preventDefault(); $("drop-zone").classList.add("dragging"); });
    zone.addEventListener("dragleave", () => $("drop-zone").classList.remove("dragging"));
    zone.addEventListener("drop", (event) => {
        event.preventDefault();
        $("drop-zone").classList.remove("dragging");
        const file = event.dataTransfer.files[0];
        if (file) loadFile(file, file.name);
    });

    const bypass = state.parameters.find((p) => p.id === "bypass");
    $("bypass").addEventListener("click", () => {
        setValue(bypass, state.values.bypass > 0.5 ? 0 : 1);
        setToggle($("bypass"), state.values.bypass > 0.5);
    });
    $("listen").addEventListener("click", () => {
        setToggle($("listen"), $("listen").getAttribute("aria-pressed") !== "true");
        sendSettingsToPlayer();
    });
    $("learn").addEventListener("click", learn);
    $("render").addEventListener("click", render);
    $("cancel").addEventListener("click", () => state.cancel?.());
    $("play").addEventListener("click", () => {
        if ($("play").dataset.playing) {
            state.audio?.node.port.postMessage({ type: "play", playing: false });
            setPlaying(false);
        } else {
            startPlayer().catch((error) => showError(`Playback could not start: ${error.message}`));
        }
    });
    $("position").addEventListener("change", () => {
        state.audio?.node.port.postMessage({ type: "seek", seconds: Number($("position").value) });
        updateTime(Number($("position").value));
    });
    document.body.dataset.ready = "1";
}

main().catch((error) => showError(`The page could not start: ${error.message}`));
