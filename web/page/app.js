// The page: opens a take, builds the controls from the parameter table, plays the take
// through the engine in an AudioWorklet, and has the worker LEARN and render. This module
// wires those parts (controls.js, opening.js, player.js, picture.js, tasks.js) to the
// page's markup.
import { AudioFileError } from "./wav.js";
import { Controls } from "./controls.js";
import { openTake, workerTake } from "./opening.js";
import { Picture } from "./picture.js";
import { Player, formatTime } from "./player.js";
import { tableValues } from "./settings.js";
import { Tasks } from "./tasks.js";

const $ = (id) => document.getElementById(id);
const pressed = (button) => button.getAttribute("aria-pressed") === "true";

// table: parameters.json; take and name: the open file.
const page = { table: null, controls: null, player: null, picture: null, tasks: null, take: null, name: "" };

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

async function main() {
    page.table = await (await fetch("parameters.json")).json();
    const parameters = page.table.parameters;
    page.player = new Player({ playButton: $("play"), position: $("position"), time: $("time") },
                             () => ({ values: tableValues(parameters, page.controls.settings()), listenRemoved: pressed($("listen")) }), showError);
    page.controls = new Controls(parameters, $("knobs"), () => page.player.sendSettings());
    page.picture = new Picture($("picture"), page.table.palette);
    page.tasks = new Tasks({ progress: $("progress"), cancelButton: $("cancel") }, (busy) => {
        for (const id of ["learn", "render"]) $(id).disabled = busy || !page.take;
    });
    wireFiles();
    wireSwitches();
    document.body.dataset.ready = "1";
}

main().catch((error) => showError(`The page could not start: ${error.message}`));
