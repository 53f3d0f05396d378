// Peaks of a take in a fixed number of columns, gathered as the samples go by, for the
// before-and-after picture: per column the lowest and highest sample over all channels
// and whether any sample reached full scale.
export class Peaks {
    constructor(columns, length) {
        this.columns = columns;
        this.length = Math.max(length, 1);
        this.low = new Float32Array(columns);
        this.high = new Float32Array(columns);
        this.full = new Uint8Array(columns);
        this.position = 0;
    }

    add(channels, count) {
        for (let i = 0; i < count; ++i) {
            const column = Math.min(this.columns - 1, Math.floor((this.position + i) * this.columns / this.length));
            for (const channel of channels) {
                const v = channel[i];
                if (v < this.low[column]) this.low[column] = v;
                if (v > this.high[column]) this.high[column] = v;
                if (Math.abs(v) >= 1) this.full[column] = 1;
            }
        }
        this.position += count;
    }
}
