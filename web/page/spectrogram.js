// The spectrograms of a render, before and after: the worker gathers them as it renders
// (web/engine/Spectrogram.h), in as many columns as the waveform picture has, so the two
// line up. The input's is drawn in the upper lane and the output's in the lower: time
// across, frequency upward on the display's log axis, and level as brightness on the
// spectrum's scale, in a ramp of the face's colours. A cursor reads out a moment's levels,
// and a line of text says how much the reverberant tail dropped.
import { Cursor } from "./cursor.js";
import { fittedCanvas, frequencyLabel, frequencyText, levelText, plotScale, withAlpha } from "./plot.js";

const powerOf = (db) => 10 ** (db / 10);
const decibels = (power) => 10 * Math.log10(power);

// How much quieter the output is than the input, band by band, in the input's quieter
// half (its tails and pauses, below its median level in that band) and in its louder half:
// { tailDb, loudDb }, the mean over the bands of each half's power ratio in dB, or null
// where no band holds anything above the floor. spectrogram: { columns, bands, input,
// output }, levels in dB column by column.
export function tailReduction({ columns, bands, input, output }, floorDb) {
    const halves = { tail: [], loud: [] };
    for (let band = 0; band < bands; ++band) {
        const cells = [];
        for (let column = 0; column < columns; ++column)
            if (input[column * bands + band] > floorDb) cells.push(column * bands + band);
        if (cells.length < 2) continue;
        const sorted = cells.map((cell) => input[cell]).sort((a, b) => a - b);
        const median = sorted[Math.floor((sorted.length - 1) / 2)];
        for (const [half, inHalf] of [["tail", (level) => level <= median], ["loud", (level) => level > median]]) {
            const chosen = cells.filter((cell) => inHalf(input[cell]));
            if (chosen.length === 0) continue;
            const sum = (levels) => chosen.reduce((total, cell) => total + powerOf(levels[cell]), 0);
            halves[half].push(decibels(sum(input) / sum(output)));
        }
    }
    const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
    return halves.tail.length ? { tailDb: mean(halves.tail), loudDb: halves.loud.length ? mean(halves.loud) : 0 } : null;
}

// The level of one column: its bands' mean power, in dB.
function columnLevel(levels, bands, column) {
    let power = 0;
    for (let band = 0; band < bands; ++band) power += powerOf(levels[column * bands + band]);
    return decibels(power / bands);
}

function clockText(seconds) {
    const minutes = Math.floor(seconds / 60);
    return `${minutes}:${(seconds - 60 * minutes).toFixed(1).padStart(4, "0")}`;
}

// The ramp from the spectrum's ground through the lacquer and the amber to the cream ink.
function colourRamp(palette) {
    const stops = [[0, palette.spectrumGround], [0.45, palette.lacquerRed], [0.8, palette.amber], [1, palette.ink]]
        .map(([at, colour]) => [at, [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16))]);
    const ramp = new Uint8ClampedArray(256 * 4);
    for (let i = 0; i < 256; ++i) {
        const at = i / 255;
        const upper = stops.findIndex(([stop]) => stop >= at);
        const [a, from] = stops[Math.max(0, upper - 1)];
        const [b, to] = stops[upper];
        const share = b > a ? (at - a) / (b - a) : 1;
        for (let c = 0; c < 3; ++c) ramp[4 * i + c] = from[c] + share * (to[c] - from[c]);
        ramp[4 * i + 3] = 255;
    }
    return ramp;
}

export class SpectrogramView {
    // summary: the line that says the tail's drop; caption: what the picture shows.
    // table: parameters.json.
    constructor({ canvas, summary, caption }, table) {
        this.scale = plotScale(table.spectrum);
        const { lowestHz, highestHz, bottomDb, topDb } = this.scale;
        caption.textContent = `Spectrograms before (upper) and after (lower) the render: time across, frequency upward on a log scale ` +
            `from ${frequencyText(lowestHz)} to ${frequencyText(highestHz)}, brighter for louder from ${levelText(bottomDb)} to ` +
            `${levelText(topDb)}. Arrow keys move along the take and read out its levels.`;
        this.palette = table.palette;
        this.summary = summary;
        this.ramp = colourRamp(table.palette);
        this.data = null;
        this.image = null;
        this.g = fittedCanvas(canvas, () => this.draw());
        this.cursor = new Cursor(canvas, { describe: (column) => this.describeColumn(column), onMove: () => this.draw() });
        this.cursor.setCount(0);
    }

    // data: the worker's { columns, bands, seconds, input, output }, or null for none.
    show(data) {
        this.data = data;
        this.image = data && this.paint(data);
        this.cursor.setCount(data ? data.columns : 0);
        const reduction = data && tailReduction(data, this.scale.floorDb);
        this.summary.textContent = !data ? ""
            : !reduction ? "The take is silent: there is no tail to measure."
            : `The reverberant tail is ${this.dropText(reduction.tailDb)} after the render; the louder parts, ${this.dropText(reduction.loudDb)}.`;
        this.draw();
    }

    dropText(db) {
        const rounded = Math.round(db * 10) / 10;
        return rounded === 0 ? "unchanged" : `${Math.abs(rounded).toFixed(1)} dB ${rounded > 0 ? "lower" : "higher"}`;
    }

    // Both lanes as one bitmap, a pixel per column and band: the input above the output.
    paint({ columns, bands, input, output }) {
        const pixels = new ImageData(columns, 2 * bands);
        [input, output].forEach((levels, lane) => {
            for (let column = 0; column < columns; ++column) {
                for (let band = 0; band < bands; ++band) {
                    const shade = Math.round(255 * this.scale.levelPosition(levels[column * bands + band]));
                    const at = 4 * ((lane * bands + bands - 1 - band) * columns + column);
                    pixels.data.set(this.ramp.subarray(4 * shade, 4 * shade + 4), at);
                }
            }
        });
        const image = new OffscreenCanvas(columns, 2 * bands);
        image.getContext("2d").putImageData(pixels, 0, 0);
        return image;
    }

    describeColumn(column) {
        const { columns, bands, seconds, input, output } = this.data;
        return `${clockText(seconds * (column + 0.5) / columns)}: before ${levelText(columnLevel(input, bands, column))}, ` +
            `after ${levelText(columnLevel(output, bands, column))}`;
    }

    draw() {
        const g = this.g;
        const { width, height } = g.canvas;
        const px = g.pixel;
        const gap = 4 * px;
        const laneHeight = (height - gap) / 2;
        g.fillStyle = this.palette.spectrumGround;
        g.fillRect(0, 0, width, height);
        if (!this.image) return;

        const bands = this.data.bands;
        g.imageSmoothingEnabled = true;
        g.drawImage(this.image, 0, 0, this.data.columns, bands, 0, 0, width, laneHeight);
        g.drawImage(this.image, 0, bands, this.data.columns, bands, 0, laneHeight + gap, width, laneHeight);

        g.font = `${10 * px}px "DejaVu Sans", sans-serif`;
        g.textBaseline = "middle";
        for (const [lane, name] of [[0, "BEFORE"], [1, "AFTER"]]) {
            const top = lane * (laneHeight + gap);
            this.label(name, width - 4 * px, top + 8 * px, "right");
            for (const hz of [100, 1000, 10000])
                this.label(frequencyLabel(hz), 4 * px, top + laneHeight * (1 - this.scale.frequencyPosition(hz)), "left");
        }
        if (this.cursor.shown) {
            g.fillStyle = withAlpha(this.palette.ink, 0.8);
            g.fillRect(Math.round((this.cursor.index + 0.5) * width / this.data.columns), 0, px, height);
        }
    }

    // Text on a dark backing, readable over any part of the ramp.
    label(text, x, y, align) {
        const g = this.g;
        const px = g.pixel;
        const textWidth = g.measureText(text).width;
        const left = align === "right" ? x - textWidth : x;
        g.fillStyle = withAlpha(this.palette.spectrumGround, 0.7);
        g.fillRect(left - 2 * px, y - 6 * px, textWidth + 4 * px, 12 * px);
        g.fillStyle = this.palette.ink;
        g.textAlign = align;
        g.fillText(text, x, y);
    }
}
