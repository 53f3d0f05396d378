// A whole take through the engine, as calverin-render processes a file: the settings
// applied as a host applies them, an optional LEARN over the whole take first (with the
// short-take rule), then the take from the start through a freshly prepared engine, its
// latency removed and its tail fed with silence so that the output has the input's length.
// Shared by the page's worker and the node tests.

import { tableValues } from "./settings.js";

// Copies count frames from position of the source into the engine's channel buffers,
// with silence beyond end.
function fillBlock(engineModule, engine, source, position, count, end) {
    const available = Math.max(0, Math.min(count, end - position));
    const input = available > 0 ? source.read(position, available) : [];

    for (let c = 0; c < source.channels; ++c) {
        const buffer = new Float32Array(engineModule.HEAPF32.buffer, engine.channel(c), count);
        buffer.fill(0);

        if (available > 0)
            buffer.set(input[c].subarray(0, available));
    }
}

function channelViews(engineModule, engine, channels, offset, count) {
    return Array.from({ length: channels }, (_, c) => new Float32Array(engineModule.HEAPF32.buffer, engine.channel(c) + 4 * offset, count));
}

// A render-sized engine for the source, the settings in table order and Decay's index in
// them. table: parameters.json ({ parameters, limits, … }).
function setUp(engineModule, table, source, settings) {
    return {
        engine: new engineModule.Engine(source.sampleRate, source.channels, table.limits.renderBlockSize),
        values: tableValues(table.parameters, settings ?? {}),
        decayIndex: table.parameters.findIndex((p) => p.id === "decay"),
    };
}

// source: { sampleRate, channels, length, read(position, count) -> Float32Array per channel }.
// options: settings (plain values by ID), learn, listenRemoved, onProgress(fraction),
// write(channelViews, count) for each run of output frames in order, and read(channelViews,
// count) for each run of the take's frames as they go in (views of the module's memory).
// Returns { learning, decay, samplesWritten, clippedSamples, latency }.
export function renderTake(engineModule, table, source, options) {
    const { engine, values, decayIndex } = setUp(engineModule, table, source, options.settings);
    try {
        let learning = null;

        if (options.learn) {
            engine.setParameters(values, false);
            engine.restart();
            learning = learnOn(engineModule, engine, source, options);
            if (learning.learned)
                values[decayIndex] = learning.decay;
        }

        engine.setParameters(values, !!options.listenRemoved);
        engine.restart();
        const outcome = processWhole(engineModule, engine, source, table.limits.renderBlockSize, options);
        return { ...outcome, learning, decay: engineModule.hostValue(decayIndex, values[decayIndex]) };
    } finally {
        engine.delete();
    }
}

function learnOn(engineModule, engine, source, options) {
    const hop = engine.hop();
    const hops = engine.learnFrames(source.length);
    const share = source.length / (source.length + Math.max(source.length, 1));
    options.learnShare = share;
    engine.startCapture();

    for (let i = 0; i < hops; ++i) {
        fillBlock(engineModule, engine, source, i * hop, hop, source.length);
        engine.process(hop);
        options.onProgress?.(share * (i + 1) / hops);
    }

    return engine.finishCapture(source.length);
}

function processWhole(engineModule, engine, source, blockSize, options) {
    const latency = engine.latency();
    const total = source.length;
    const startShare = options.learnShare ?? 0;
    let toSkip = latency;
    let written = 0;
    let clipped = 0;

    for (let position = 0; written < total; position += blockSize) {
        fillBlock(engineModule, engine, source, position, blockSize, total);
        const read = Math.max(0, Math.min(blockSize, total - position));
        if (read > 0) options.read?.(channelViews(engineModule, engine, source.channels, 0, read), read);
        engine.process(blockSize);
        const start = Math.min(toSkip, blockSize);
        toSkip -= start;
        const count = Math.min(blockSize - start, total - written);

        if (count > 0) {
            clipped += engine.fullScaleCount(start, count);
            options.write(channelViews(engineModule, engine, source.channels, start, count), count);
            written += count;
        }

        options.onProgress?.(startShare + (1 - startShare) * written / Math.max(total, 1));
    }

    return { samplesWritten: written, clippedSamples: clipped, latency };
}

// LEARN alone on a whole take: { learned, decay (as the Decay parameter then holds it), text }.
export function learnTake(engineModule, table, source, settings, onProgress) {
    const { engine, values, decayIndex } = setUp(engineModule, table, source, settings);

    try {
        engine.setParameters(values, false);
        engine.restart();
        const learning = learnOn(engineModule, engine, source, { onProgress: (f) => onProgress?.(2 * f) });
        return { ...learning, decay: engineModule.hostValue(decayIndex, learning.learned ? learning.decay : values[decayIndex]) };
    } finally {
        engine.delete();
    }
}

// A source over channels held in memory.
export function arraySource(sampleRate, channels) {
    return {
        sampleRate,
        channels: channels.length,
        length: channels[0].length,
        read: (position, count) => channels.map((c) => c.subarray(position, position + count)),
    };
}
