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
        // Column by column: each run of samples that falls in one column at a time.
        for (let i = 0; i < count;) {
            const column = Math.min(this.columns - 1, Math.floor((this.position + i) * this.columns / this.length));
            const columnEnd = Math.ceil((column + 1) * this.length / this.columns) - this.position;
            const end = Math.min(count, Math.max(columnEnd, i + 1));
            let low = this.low[column], high = this.high[column];
            for (const channel of channels) {
                for (let j = i; j < end; ++j) {
                    const v = channel[j];
                    if (v < low) low = v;
                    if (v > high) high = v;
                }
            }
            this.low[column] = low;
            this.high[column] = high;
            if (low <= -1 || high >= 1) this.full[column] = 1;
            i = end;
        }
        this.position += count;
    }
}
