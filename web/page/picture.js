// The before-and-after picture: the input's peaks in the upper lane, the output's in the
// lower, a column that reaches full scale in the clip lamp's red, in the face's palette
// (parameters.json's).
import { Peaks } from "./peaks.js";

export class Picture {
    constructor(canvas, palette) {
        this.canvas = canvas;
        this.palette = palette;
    }

    get columns() {
        return this.canvas.width;
    }

    inputPeaks(take) {
        const peaks = new Peaks(this.columns, take.length);
        peaks.add(take.samples, take.length);
        return peaks;
    }

    // Either lane may be null (left empty).
    draw(before, after) {
        const canvas = this.canvas;
        const g = canvas.getContext("2d");
        const half = canvas.height / 2;
        g.clearRect(0, 0, canvas.width, canvas.height);
        const lane = (peaks, top, colour) => {
            if (!peaks) return;
            const middle = top + half / 2;
            for (let x = 0; x < peaks.columns; ++x) {
                g.fillStyle = peaks.full[x] ? this.palette.clipLampLit : colour;
                const high = Math.min(1, peaks.high[x]), low = Math.max(-1, peaks.low[x]);
                g.fillRect(x, middle - high * half / 2, 1, Math.max(1, (high - low) * half / 2));
            }
        };
        lane(before, 0, this.palette.metal);
        lane(after, half, this.palette.amber);
        g.fillStyle = this.palette.ink;
        g.fillRect(0, half, canvas.width, 1);
    }
}
