// What the live spectrum and the spectrograms share: the display's log-frequency axis
// and its level scale (parameters.json's "spectrum", the editor's own), labels in the
// editor's words, and canvases kept at their size in device pixels.

// scale: parameters.json's spectrum. Positions run from 0 to 1.
export function plotScale(scale) {
    const span = Math.log(scale.highestHz / scale.lowestHz);
    return {
        ...scale,
        bandPosition: (band) => band / (scale.bands - 1),
        bandHz: (band) => scale.lowestHz * Math.exp(span * band / (scale.bands - 1)),
        frequencyPosition: (hz) => Math.log(hz / scale.lowestHz) / span,
        levelPosition: (db) => Math.min(1, Math.max(0, (db - scale.bottomDb) / (scale.topDb - scale.bottomDb))),
    };
}

// 20, 500, 1k, 20k: the editor's scale labels.
export const frequencyLabel = (hz) => (hz >= 1000 ? `${hz / 1000}k` : String(hz));

// A frequency as a reader says it: 63 Hz, 1.2 kHz.
export const frequencyText = (hz) => (hz >= 1000 ? `${Number((hz / 1000).toFixed(1))} kHz` : `${Math.round(hz)} Hz`);

// A level in whole decibels with a true minus sign.
export const levelText = (db) => `${Math.round(db)} dB`.replace("-", "\u2212");

// A colour of the palette (#rrggbb) with an alpha from 0 to 1.
export function withAlpha(colour, alpha) {
    const [r, g, b] = [1, 3, 5].map((at) => parseInt(colour.slice(at, at + 2), 16));
    return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

// Keeps the canvas's bitmap at its size on screen in device pixels, and calls draw()
// once it is sized and whenever that changes; returns the drawing context. The bitmap's
// pixels per CSS pixel are the context's `pixel`.
export function fittedCanvas(canvas, draw) {
    const g = canvas.getContext("2d");
    g.pixel = 1;
    new ResizeObserver(() => {
        const ratio = window.devicePixelRatio || 1;
        g.pixel = ratio;
        canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
        canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
        draw();
    }).observe(canvas);
    return g;
}
