// A cursor over a canvas that is drawn as a slider (role="slider" in the markup), for the
// keyboard and the pointer: arrow keys step one place, Page Up and Page Down a tenth of
// the way, Home and End go to the ends, and a click or a touch puts it there. Its value
// text says what is under it.
export class Cursor {
    // describe(index) gives the value text; onMove(index) follows every move.
    constructor(canvas, { describe, onMove }) {
        this.canvas = canvas;
        this.describe = describe;
        this.onMove = onMove;
        this.count = 0;
        this.index = 0;
        canvas.addEventListener("keydown", (event) => this.key(event));
        canvas.addEventListener("pointerdown", (event) => {
            const box = canvas.getBoundingClientRect();
            canvas.focus();
            this.moveTo(Math.round((event.clientX - box.left) / Math.max(1, box.width) * (this.count - 1)));
        });
        canvas.addEventListener("focus", () => this.onMove(this.index));
        canvas.addEventListener("blur", () => this.onMove(this.index));
    }

    // The places the cursor can stand on: 0 to count - 1 (none while count is 0).
    setCount(count) {
        this.count = count;
        this.canvas.setAttribute("aria-valuemin", "0");
        this.canvas.setAttribute("aria-valuemax", String(Math.max(0, count - 1)));
        this.moveTo(Math.min(this.index, Math.max(0, count - 1)));
    }

    get shown() {
        return document.activeElement === this.canvas && this.count > 0;
    }

    key(event) {
        const big = Math.max(1, Math.round(this.count / 10));
        const steps = { ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1, PageDown: -big, PageUp: big };
        if (event.key in steps) this.moveTo(this.index + steps[event.key]);
        else if (event.key === "Home") this.moveTo(0);
        else if (event.key === "End") this.moveTo(this.count - 1);
        else return;
        event.preventDefault();
    }

    moveTo(index) {
        this.index = Math.max(0, Math.min(this.count - 1, index));
        this.canvas.setAttribute("aria-valuenow", String(this.index));
        this.refresh();
        this.onMove(this.index);
    }

    // The value text again, for what is under the cursor now.
    refresh() {
        this.canvas.setAttribute("aria-valuetext", this.count > 0 ? this.describe(this.index) : "nothing to show yet");
    }
}
