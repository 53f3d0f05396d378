// Live playback: the take through the WebAssembly engine, one render quantum at a time,
// on the audio thread. Settings arrive by message and apply from the next quantum; Bypass
// and LISTEN REMOVED crossfade inside the engine, so switching never clicks. The engine
// runs its display analysis as the plug-in's does under its editor, and the curves of its
// last frame go to the page about 30 times a second, with the channels that reached full
// scale since the last.

const spectraPerSecond = 30;
import createCalverinEngine from "./calverin-engine.js";

class CalverinPlayer extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { wasm, sampleRate: rate, samples, playing } = options.processorOptions;
        this.samples = samples;
        this.rate = rate;
        this.length = samples[0].length;
        this.position = 0;
        this.playing = !!playing; // from the start, as soon as the engine is ready
        this.pending = null;
        this.quantaSinceReport = 0;
        this.framesSinceSpectrum = 0;
        this.clipped = 0;
        this.port.onmessage = ({ data }) => this.receive(data);

        // The page hands over the compiled module: a worklet cannot fetch, and has no URL
        // for the glue to find the .wasm by.
        createCalverinEngine({
            locateFile: (name) => name,
            instantiateWasm: (imports, receive) => {
                const instance = new WebAssembly.Instance(wasm, imports);
                receive(instance);
                return instance.exports;
            },
        }).then((engineModule) => {
            this.engineModule = engineModule;
            this.engine = new engineModule.Engine(rate, samples.length, 128);
            this.engine.analyseDisplay(true);
            this.latency = this.engine.latency();
            if (this.pending) this.applySettings(this.pending);
        });
    }

    receive(message) {
        if (message.type === "settings") {
            this.pending = message;
            if (this.engine) this.applySettings(message);
        } else if (message.type === "play") {
            this.playing = message.playing;
            this.startReported = false;
            if (this.playing && this.position >= this.length + (this.latency ?? 0)) this.seek(0);
        } else if (message.type === "seek") {
            this.seek(message.seconds);
        }
    }

    seek(seconds) {
        this.position = Math.max(0, Math.min(this.length, Math.round(seconds * this.rate)));
        this.engine?.reset();
    }

    // values: the parameters' plain values in table order (see settings.js).
    applySettings({ values, listenRemoved }) {
        this.engine.setParameters(values, listenRemoved);
    }

    postSpectrum() {
        const levels = new Float32Array(this.engineModule.HEAPF32.buffer, this.engine.displayLevels(), this.engine.displayValues()).slice();
        this.port.postMessage({ type: "spectrum", stamp: this.engine.displayStamp(), levels, clipped: this.clipped }, [levels.buffer]);
        this.framesSinceSpectrum = 0;
        this.clipped = 0;
    }

    process(inputs, outputs) {
        const output = outputs[0];
        if (!this.engine || !this.playing) {
            for (const channel of output) channel.fill(0);
            return true;
        }

        // The frame at which the take starts to play, for a caller that lines up a recording.
        if (!this.startReported) {
            this.startReported = true;
            this.port.postMessage({ type: "started", frame: currentFrame, position: this.position });
        }

        const frames = output[0].length;
        const heap = this.engineModule.HEAPF32.buffer;
        for (let c = 0; c < this.samples.length; ++c) {
            const buffer = new Float32Array(heap, this.engine.channel(c), frames);
            const available = Math.max(0, Math.min(frames, this.length - this.position));
            buffer.fill(0);
            if (available > 0) buffer.set(this.samples[c].subarray(this.position, this.position + available));
        }

        this.clipped |= this.engine.process(frames);

        for (let c = 0; c < output.length; ++c)
            output[c].set(new Float32Array(heap, this.engine.channel(Math.min(c, this.samples.length - 1)), frames));

        this.position += frames;
        this.framesSinceSpectrum += frames;
        if (this.framesSinceSpectrum >= this.rate / spectraPerSecond) this.postSpectrum();

        if (++this.quantaSinceReport >= 32 || this.position >= this.length + this.latency) {
            this.quantaSinceReport = 0;
            this.port.postMessage({ type: "position", seconds: Math.max(0, this.position - this.latency) / this.rate });
        }

        // The take and the engine's latency have played out: stop, and say so.
        if (this.position >= this.length + this.latency) {
            this.playing = false;
            this.port.postMessage({ type: "ended" });
        }

        return true;
    }
}

registerProcessor("calverin-player", CalverinPlayer);
