// The page: opens a take, builds the controls from the parameter table, plays the take
// through the engine in an AudioWorklet with its live spectrum, has the worker LEARN and
// render, and shows the render's waveforms and spectrograms; it keeps itself for offline
// use and opens the audio files the system hands an installed app. This module wires
// those parts (controls.js, opening.js, player.js, spectrum.js, picture.js,
// spectrogram.js, tasks.js, offline.js) to the page's markup.
import { AudioFileError } from "./wav.js";
import { Controls } from "./controls.js";
import { keepOffline } from "./offline.js";
import { openTake, workerTake } from "./opening.js";
import { Picture } from "./picture.js";
import { Player, formatTime } from "./player.js";
import { tableValues } from "./settings.js";
import { SpectrogramView } from "./spectrogram.js";
import { SpectrumView } from "./spectrum.js";
import { Tasks } from "./tasks.js";

const $ = (id) => document.getElementById(id);
const pressed = (button) => button.getAttribute("aria-pressed") === "true";

// table: parameters.json; take and name: the open file.
const page = { table: null, controls: null, player: null, spectrum: null, picture: null, spectrogram: null, tasks: null,
               take: null, name: "" };

function showError(text) {
    $("error").textContent = text;
}

async function loadFile(file, name) {
    if (page.tasks.busy) return;
    showError("");
    $("file-info").textContent = `Opening ${name}…`;
    try {
        const take = await openTake(file, page.table.limits);
        page.player.load(take);
        page.spectrum.reset();
        page.take = take;
        page.name = name;
        const seconds = take.length / take.sampleRate;
        $("file-info").textContent = `${name}: ${take.channels === 1 ? "mono" : "stereo"}, ${take.sampleRate} Hz, ${formatTime(seconds)}` +
            (take.resampled ? " (decoded by the browser at 48 kHz)" : "") + (take.samples ? "" : "; too long for live playback, renders from the file");
        $("learn").disabled = false;
        $("render").disabled = false;
        $("learn-result").textContent = "";
        $("render-info").textContent = "";
        page.picture.draw(take.samples ? page.picture.inputPeaks(take) : null, null);
        page.spectrogram.show(null);
    } catch (error) {
        $("file-info").textContent = page.take ? `Still open: ${page.name}` : "";
        showError(error instanceof AudioFileError ? error.message
            : error instanceof RangeError ? "The file is too large for this tab's memory." : `The file could not be opened: ${error.message}`);
    }
}

function learn() {
    $("learn-result").textContent = "Learning…";
    page.tasks.run({ type: "learn", take: workerTake(page.take), settings: page.controls.settings() }, (result) => {
        if (result.learned) page.controls.set("decay", result.decay);
        $("learn-result").textContent = result.text;
    }, showError);
}

function render() {
    showError("");
    $("render-info").textContent = "Rendering…";
    const format = $("format").value;
    const message = { type: "render", take: workerTake(page.take), settings: page.controls.settings(), format, columns: page.picture.columns };
    page.tasks.run(message, (result) => {
        const link = $("download");
        if (link.href) URL.revokeObjectURL(link.href);
        link.href = URL.createObjectURL(result.blob);
        link.download = page.name.replace(/\.[^.]*$/, "") + "-calverin.wav";
        link.textContent = `Download ${link.download}`;
        link.hidden = false;
        $("render-info").textContent = result.clippedSamples > 0
            ? `Rendered. ${result.clippedSamples} output samples reached full scale (marked red below).` : "Rendered.";
        page.picture.draw(page.take.samples ? page.picture.inputPeaks(page.take) : null, result.peaks);
        page.spectrogram.show(result.spectrogram);
        link.click();
    }, showError);
}

function wireFiles() {
    $("file").addEventListener("change", () => {
        const file = $("file").files[0];
        if (file) loadFile(file, file.name);
        $("file").value = "";
    });
    $("example").addEventListener("click", async () => {
        const response = await fetch("reverberant-speech.flac");
        loadFile(await response.blob(), "reverberant-speech.flac");
    });
    // An installed app opened with a file from the system (File Handling: the manifest's
    // file_handlers).
    window.launchQueue?.setConsumer(async ({ files }) => {
        if (files.length > 0) {
            const file = await files[0].getFile();
            loadFile(file, file.name);
        }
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
}

function wireSwitches() {
    $("bypass").addEventListener("click", () => {
        page.controls.set("bypass", page.controls.value("bypass") > 0.5 ? 0 : 1);
        $("bypass").setAttribute("aria-pressed", String(page.controls.value("bypass") > 0.5));
    });
    $("listen").addEventListener("click", () => {
        $("listen").setAttribute("aria-pressed", String(!pressed($("listen"))));
        page.player.sendSettings();
    });
    $("learn").addEventListener("click", learn);
    $("render").addEventListener("click", render);
    $("cancel").addEventListener("click", () => {
        page.tasks.cancel();
        $("render-info").textContent = "Cancelled.";
    });
}

// The file chooser offers what an installed app is offered from the system (the
// manifest's file handlers), and any other audio the browser may read.
function acceptedFiles(manifest) {
    const accepted = manifest.file_handlers.flatMap((handler) => Object.entries(handler.accept).flat(2));
    return ["audio/*", ...new Set(accepted)].join(",");
}

async function main() {
    const [table, manifest] = await Promise.all(["parameters.json", "manifest.webmanifest"].map(async (name) => (await fetch(name)).json()));
    page.table = table;
    $("file").accept = acceptedFiles(manifest);
    const parameters = table.parameters;
    page.spectrum = new SpectrumView({ canvas: $("spectrum"), lamps: [$("clip-left"), $("clip-right")], summary: $("spectrum-levels"),
                                       legend: $("spectrum-legend") }, table);
    page.player = new Player({ playButton: $("play"), position: $("position"), time: $("time") },
                             () => ({ values: tableValues(parameters, page.controls.settings()), listenRemoved: pressed($("listen")) }), showError,
                             (spectrum) => page.spectrum.receive(spectrum));
    page.controls = new Controls(parameters, $("knobs"), () => page.player.sendSettings());
    page.picture = new Picture($("picture"), table.palette);
    page.spectrogram = new SpectrogramView({ canvas: $("spectrogram"), summary: $("spectrogram-summary"),
                                            caption: $("spectrogram-caption") }, table);
    page.tasks = new Tasks({ progress: $("progress"), cancelButton: $("cancel") }, (busy) => {
        for (const id of ["learn", "render"]) $(id).disabled = busy || !page.take;
    });
    wireFiles();
    wireSwitches();
    keepOffline({ status: $("offline"), takeOver: $("take-over") });
    document.body.dataset.ready = "1";
}

main().catch((error) => showError(`The page could not start: ${error.message}`));
