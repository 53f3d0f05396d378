// Live playback: the take through the engine in an AudioWorklet (worklet.js), at the
// take's own rate, and the transport around it: Play, the position and the time. The
// worklet's spectra go to onSpectrum.

export function formatTime(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export class Player {
    // settings() gives what the engine plays with: { values (in table order), listenRemoved }.
    constructor({ playButton, position, time }, settings, onError, onSpectrum) {
        this.playButton = playButton;
        this.position = position;
        this.time = time;
        this.settings = settings;
        this.onError = onError;
        this.onSpectrum = onSpectrum;
        this.take = null;
        this.audio = null;
        this.wasm = null;

        playButton.addEventListener("click", () => {
            if (playButton.dataset.playing) {
                this.audio?.node.port.postMessage({ type: "play", playing: false });
                this.showPlaying(false);
            } else {
                this.start().catch((error) => onError(`Playback could not start: ${error.message}`));
            }
        });
        position.addEventListener("change", () => {
            this.audio?.node.port.postMessage({ type: "seek", seconds: Number(position.value) });
            this.showTime(Number(position.value));
        });
    }

    // A newly opened take, playable where the page holds its samples.
    load(take) {
        this.stop();
        this.take = take;
        this.playButton.disabled = !take.samples;
        this.position.disabled = !take.samples;
        this.showTime(0);
    }

    async start() {
        const take = this.take;
        if (!this.audio || this.audio.take !== take) {
            this.stop();
            this.wasm ??= await WebAssembly.compileStreaming(fetch("calverin-engine.wasm"));
            const context = new AudioContext({ sampleRate: take.sampleRate });
            await context.audioWorklet.addModule("worklet.js");
            const node = new AudioWorkletNode(context, "calverin-player", {
                numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [take.channels],
                processorOptions: { wasm: this.wasm, sampleRate: take.sampleRate, samples: take.samples },
            });
            node.connect(context.destination);
            node.onprocessorerror = () => this.onError("Live playback stopped: the audio engine failed.");
            node.port.onmessage = ({ data }) => {
                if (data.type === "position") this.showTime(data.seconds);
                if (data.type === "ended") this.showPlaying(false);
                if (data.type === "spectrum") this.onSpectrum(data);
            };
            this.audio = { context, node, take };
            this.sendSettings();
            // A position chosen before the first Play is where playback starts.
            node.port.postMessage({ type: "seek", seconds: Number(this.position.value) });
        }
        await this.audio.context.resume();
        this.audio.node.port.postMessage({ type: "play", playing: true });
        this.showPlaying(true);
    }

    stop() {
        if (!this.audio) return;
        this.audio.context.close();
        this.audio = null;
        this.showPlaying(false);
    }

    // The settings, to the engine that plays (if any).
    sendSettings() {
        this.audio?.node.port.postMessage({ type: "settings", ...this.settings() });
    }

    showPlaying(playing) {
        this.playButton.textContent = playing ? "Pause" : "Play";
        this.playButton.dataset.playing = playing ? "1" : "";
    }

    showTime(seconds) {
        const total = this.take ? this.take.length / this.take.sampleRate : 0;
        this.position.max = String(total || 1);
        if (document.activeElement !== this.position) this.position.value = String(seconds);
        this.position.setAttribute("aria-valuetext", `${formatTime(seconds)} of ${formatTime(total)}`);
        this.time.textContent = `${formatTime(seconds)} / ${formatTime(total)}`;
    }
}
