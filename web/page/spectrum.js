// The live spectrum while the take plays, as the plug-in's editor shows it: the engine's
// display levels (input, output and removed, on the display's bands), which the worklet
// posts about 30 times a second, on the editor's scale in its curves' colours. As in the
// editor, the curves rise at once and fall smoothly, sink to the floor once playback
// stops, and the output's clip lamps light for about 1.5 s after a sample reached full
// scale. A cursor reads out one band's levels; a live region says the levels every few
// seconds while the take plays.
import { Cursor } from "./cursor.js";
import { fittedCanvas, frequencyLabel, frequencyText, levelText, plotScale, withAlpha } from "./plot.js";

// The live region speaks a second after the curves start to move, then every few seconds.
const firstSummaryMs = 1000;
const summaryEveryMs = 3000;

export class SpectrumView {
    // lamps: the left and right clip lamps; summary: the live region; legend: where the
    // curves' names go. table: parameters.json.
    constructor({ canvas, lamps, summary, legend }, table) {
        this.scale = plotScale(table.spectrum);
        this.palette = table.palette;
        this.lamps = lamps;
        this.summary = summary;
        this.shown = this.scale.curves.map(() => new Float32Array(this.scale.bands).fill(this.scale.floorDb));
        this.holdTicks = lamps.map(() => 0);
        this.clipped = 0;
        this.latest = null;
        this.lastStamp = 0;
        this.staleTicks = 0;
        this.lastSummary = -Infinity;
        this.movingSince = null;
        this.timer = null;

        for (const curve of this.scale.curves) {
            const item = document.createElement("span");
            const swatch = document.createElement("span");
            swatch.className = "swatch";
            swatch.style.background = withAlpha(this.palette[curve.colour], curve.alpha);
            item.append(swatch, curve.legend);
            legend.append(item);
        }
        this.g = fittedCanvas(canvas, () => this.draw());
        this.cursor = new Cursor(canvas, { describe: (band) => this.describeBand(band), onMove: () => this.draw() });
        this.cursor.setCount(this.scale.bands);
        this.showLamps();
    }

    // A message from the worklet: { stamp (the frame's number), levels (the rows one after
    // another), clipped (a bit per channel that reached full scale since the last) }.
    receive({ stamp, levels, clipped }) {
        this.latest = { stamp, levels };
        this.clipped |= clipped;
        this.timer ??= setInterval(() => this.tick(), this.scale.refreshTickMs);
    }

    // A new take: nothing shown, the lamps dark.
    reset() {
        clearInterval(this.timer);
        this.timer = null;
        this.shown.forEach((row) => row.fill(this.scale.floorDb));
        this.holdTicks.fill(0);
        this.clipped = 0;
        this.latest = null;
        this.lastStamp = 0;
        this.lastSummary = -Infinity;
        this.movingSince = null;
        this.summary.textContent = "";
        this.showLamps();
        this.draw();
    }

    tick() {
        this.updateClipHold();
        if (this.takeLatest()) this.draw();
        this.showLamps();
        this.speakWhenDue();

        const still = this.staleTicks > this.scale.staleTicksBeforeSink && this.holdTicks.every((t) => t === 0)
            && this.shown.every((row) => row.every((level) => level === this.scale.floorDb));
        if (still) {
            clearInterval(this.timer);
            this.timer = null;
        }
    }

    speakWhenDue() {
        const now = performance.now();
        if (this.staleTicks > this.scale.staleTicksBeforeSink) {
            this.movingSince = null;
            return;
        }
        this.movingSince ??= now;
        if (this.staleTicks === 0 && now - this.movingSince >= firstSummaryMs && now - this.lastSummary >= summaryEveryMs) this.say(now);
    }

    updateClipHold() {
        this.holdTicks = this.holdTicks.map((ticks, c) => (this.clipped & (1 << c) ? this.scale.clipHoldTicks : Math.max(0, ticks - 1)));
        this.clipped = 0;
    }

    // The editor's ballistics (CalverinEditor::takeSpectrumSnapshot); true when a curve moved.
    takeLatest() {
        const { floorDb, bands } = this.scale;
        let moved = false;
        if (!this.latest || this.latest.stamp === this.lastStamp) {
            this.staleTicks = Math.min(this.staleTicks + 1, Number.MAX_SAFE_INTEGER);
            if (this.staleTicks <= this.scale.staleTicksBeforeSink) return false;
            for (const row of this.shown) {
                for (let band = 0; band < bands; ++band) {
                    const sunk = Math.max(row[band] - this.scale.staleSinkDb, floorDb);
                    moved ||= sunk !== row[band];
                    row[band] = sunk;
                }
            }
            return moved;
        }

        this.lastStamp = this.latest.stamp;
        this.staleTicks = 0;
        this.shown.forEach((row, r) => {
            for (let band = 0; band < bands; ++band) {
                const level = this.latest.levels[r * bands + band];
                const next = level > row[band] ? level : row[band] + this.scale.fallFraction * (level - row[band]);
                moved ||= next !== row[band];
                row[band] = next;
            }
        });
        return moved;
    }

    showLamps() {
        this.lamps.forEach((lamp, c) => {
            const lit = this.holdTicks[c] > 0;
            lamp.classList.toggle("lit", lit);
            lamp.setAttribute("aria-label", `${c === 0 ? "Left" : "Right"} output ${lit ? "reached full scale" : "below full scale"}`);
        });
    }

    // The live region's line: each curve's loudest band, and any clipping.
    say(now) {
        this.lastSummary = now;
        const levels = this.scale.curves.map((curve, r) => `${curve.legend.toLowerCase()} ${levelText(Math.max(...this.shown[r]))}`);
        const clipping = ["L", "R"].filter((_, c) => this.holdTicks[c] > 0);
        this.summary.textContent = `Loudest bands: ${levels.join(", ")}.` + (clipping.length ? ` The output reached full scale (${clipping.join(", ")}).` : "");
        this.cursor.refresh();
    }

    describeBand(band) {
        const levels = this.scale.curves.map((curve, r) => `${curve.legend.toLowerCase()} ${levelText(this.shown[r][band])}`);
        return `${frequencyText(this.scale.bandHz(band))}: ${levels.join(", ")}`;
    }

    draw() {
        const g = this.g;
        const { width, height } = g.canvas;
        const px = g.pixel;
        const plot = { left: 34 * px, top: 8 * px, right: width - 8 * px, bottom: height - 18 * px };
        const x = (position) => plot.left + position * (plot.right - plot.left);
        const y = (db) => plot.bottom - this.scale.levelPosition(db) * (plot.bottom - plot.top);

        g.fillStyle = this.palette.spectrumGround;
        g.fillRect(0, 0, width, height);
        g.font = `${10 * px}px "DejaVu Sans", sans-serif`;
        g.textBaseline = "middle";
        g.textAlign = "right";
        for (const level of this.scale.gridLevels) {
            g.fillStyle = withAlpha(this.palette.ink, 0.06);
            g.fillRect(plot.left, Math.round(y(level)), plot.right - plot.left, px);
            g.fillStyle = withAlpha(this.palette.ink, 0.5);
            g.fillText(String(level).replace("-", "\u2212"), plot.left - 4 * px, y(level));
        }
        g.textAlign = "center";
        g.textBaseline = "top";
        for (const hz of this.scale.gridFrequencies) {
            const at = Math.round(x(this.scale.frequencyPosition(hz)));
            g.fillStyle = withAlpha(this.palette.ink, 0.05);
            g.fillRect(at, plot.top, px, plot.bottom - plot.top);
            g.fillStyle = withAlpha(this.palette.ink, 0.55);
            g.fillText(frequencyLabel(hz), at, plot.bottom + 4 * px);
        }

        this.scale.curves.forEach((curve, r) => {
            g.beginPath();
            for (let band = 0; band < this.scale.bands; ++band)
                g[band === 0 ? "moveTo" : "lineTo"](x(this.scale.bandPosition(band)), y(this.shown[r][band]));
            g.strokeStyle = withAlpha(this.palette[curve.colour], curve.alpha);
            g.lineWidth = curve.strokeWidth * px;
            g.stroke();
        });

        if (this.cursor?.shown) {
            g.fillStyle = withAlpha(this.palette.ink, 0.7);
            g.fillRect(Math.round(x(this.scale.bandPosition(this.cursor.index))), plot.top, px, plot.bottom - plot.top);
        }
    }
}
