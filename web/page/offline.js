// Offline use: the service worker (service-worker.js, written by the build) keeps the
// whole site, and a status line says when the page is ready to work without a network and
// when a new release of it is ready to take over.

const texts = {
    keeping: "Keeping the page for offline use…",
    ready: "Ready to work offline: this page now opens without a network.",
    waiting: "A new version of this page is ready. It takes over once every tab of the page has been closed, or now:",
    elsewhere: "A new version of this page took over in another tab; reload this one to use it.",
    failed: "The page could not be kept for offline use; it works while the network is there.",
    insecure: "Offline use needs the page served over HTTPS.",
};

// What the status line says of a release being kept, as it goes.
function follow(worker, registration, { status, takeOver }) {
    const show = () => {
        const replacing = registration.active !== null && registration.active !== worker;
        if (worker.state === "activated") {
            status.textContent = texts.ready;
        } else if (worker.state === "installed" && replacing) {
            status.textContent = texts.waiting;
            takeOver.hidden = false;
        } else if (worker.state === "installing" && !replacing) {
            status.textContent = texts.keeping;
        } else if (worker.state === "redundant" && !registration.active && !registration.waiting && !registration.installing) {
            status.textContent = texts.failed;
        }
    };
    worker.addEventListener("statechange", show);
    show();
}

// status: the status line; takeOver: the button that lets a waiting release take over
// (the page then reloads itself).
export async function keepOffline({ status, takeOver }) {
    if (!("serviceWorker" in navigator)) {
        if (!window.isSecureContext) status.textContent = texts.insecure;
        return;
    }
    let asked = false;
    takeOver.addEventListener("click", async () => {
        asked = true;
        takeOver.disabled = true;
        (await navigator.serviceWorker.getRegistration())?.waiting?.postMessage({ type: "take over" });
    });
    // Files this page asks for from now on come from the new release: the page reloads
    // itself when it asked for that, and otherwise says so.
    navigator.serviceWorker.addEventListener("controllerchange", () => {
        if (asked) location.reload();
        else if (navigator.serviceWorker.controller) status.textContent = texts.elsewhere;
    });

    try {
        const registration = await navigator.serviceWorker.register("service-worker.js");
        const elements = { status, takeOver };
        registration.addEventListener("updatefound", () => follow(registration.installing, registration, elements));
        const current = registration.installing ?? registration.waiting ?? registration.active;
        if (current) follow(current, registration, elements);
    } catch {
        status.textContent = texts.failed;
    }
}
