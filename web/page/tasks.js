// LEARN and renders on the render worker (worker.js), one at a time, with the progress
// bar and the Cancel button shown while one runs. Cancel, or a worker that fails, leaves
// a fresh worker for the next.
export class Tasks {
    // showBusy(busy) is told when a task starts and when it ends.
    constructor({ progress, cancelButton }, showBusy) {
        this.progress = progress;
        this.cancelButton = cancelButton;
        this.showBusy = showBusy;
        this.busy = false;
        this.startWorker();
    }

    startWorker() {
        this.worker?.terminate();
        this.worker = new Worker("worker.js", { type: "module" });
    }

    // onResult(data) with the worker's answer, or onError(text).
    run(message, onResult, onError) {
        this.setBusy(true);
        this.progress.value = 0;

        this.worker.onmessage = ({ data }) => {
            if (data.type === "progress") {
                this.progress.value = data.fraction;
                return;
            }
            this.setBusy(false);
            if (data.type === "error") onError(data.message);
            else onResult(data);
        };
        this.worker.onerror = (event) => {
            this.setBusy(false);
            onError(`The render failed: ${event.message}`);
            this.startWorker();
        };
        this.worker.postMessage(message);
    }

    cancel() {
        this.startWorker();
        this.setBusy(false);
    }

    setBusy(busy) {
        this.busy = busy;
        this.progress.hidden = !busy;
        this.cancelButton.hidden = !busy;
        this.showBusy(busy);
    }
}
