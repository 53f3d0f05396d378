// The page as an installed app that works offline, in Debian's chromium, served from a
// folder of a static host: after a first visit its service worker is active, the page is
// installable with the product's icons and colours and says it is ready offline; with the
// network down a reload shows it, and opening a file, LEARN, render (equal to
// calverin-render's) and download all work, as does live playback. A new release (a copy of
// the site with a changed file and its worker stamped again by the build's own script)
// takes over whole: not while it cannot be kept whole (a server that still has an old
// file), then at the page's button, and once every tab of the page was closed; no file of
// the old release is served after that and its cache is gone.
// Usage: node offline.test.mjs SITE_DIR CALVERIN_RENDER EXAMPLE.flac WORK_DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { checker, launchBrowser, serveSite, worstDb } from "./harness.mjs";
import { siteModuleLoader } from "./site-modules.mjs";

const [siteDir, renderer, example, workDir] = process.argv.slice(2);
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });
const { parseWavHeader, decodeWavFrames } = await siteModuleLoader(siteDir, workDir)("wav.js");
const offlineFiles = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "offline", "offline-files.mjs");
const check = checker();

function readWav(file) {
    const bytes = fs.readFileSync(file);
    const layout = parseWavHeader(bytes, bytes.length);
    return decodeWavFrames(layout, bytes.subarray(layout.dataOffset, layout.dataOffset + layout.length * layout.blockAlign));
}

// A release of the site: a copy with edits (file name -> text appended), stamped as the
// build stamps it.
function release(name, from, edits = {}) {
    const folder = path.join(workDir, name);
    fs.cpSync(from, folder, { recursive: true });
    for (const [file, text] of Object.entries(edits)) fs.appendFileSync(path.join(folder, file), text);
    execFileSync("node", [offlineFiles, folder]);
    return folder;
}

const releaseOf = (folder) => /const release = "([0-9a-f]+)"/.exec(fs.readFileSync(path.join(folder, "service-worker.js"), "utf8"))[1];
const first = release("release-a", siteDir);
const site = await serveSite(first, { base: "/tools/calverin/" });
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "calverin-chromium-"));
const browser = await launchBrowser(profile);
const errors = [];

async function open() {
    const page = await browser.newPage();
    page.on("pageerror", (error) => errors.push(String(error)));
    page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
    await page.setViewport({ width: 360, height: 800 });
    await page.goto(site.url);
    await page.waitForSelector("body[data-ready]");
    return page;
}

// What the page's service worker serves and keeps: its release, the caches, and whether
// every site file it serves is the one in folder.
function served(page, folder) {
    const files = Object.keys(JSON.parse(/const files = (\{[^}]*\})/.exec(fs.readFileSync(path.join(folder, "service-worker.js"), "utf8"))[1]));
    return page.evaluate(async (names) => {
        const registration = await navigator.serviceWorker.getRegistration();
        const bodies = await Promise.all(names.map(async (name) => {
            const bytes = new Uint8Array(await (await fetch(name)).arrayBuffer());
            let text = "";
            for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
            return [name, btoa(text)];
        }));
        return { controlled: navigator.serviceWorker.controller !== null, active: registration?.active?.state ?? null,
                 waiting: registration?.waiting !== null && registration?.waiting !== undefined, scope: registration?.scope,
                 caches: await caches.keys(), bodies };
    }, files).then((state) => ({
        ...state,
        stale: state.bodies.filter(([name, body]) => !Buffer.from(body, "base64").equals(fs.readFileSync(path.join(folder, name)))).map(([name]) => name),
        bodies: undefined,
    }));
}

const ready = (page) => page.waitForFunction(() => /^Ready to work offline/.test(document.getElementById("offline").textContent), { timeout: 30000 });

try {
    // A first visit: the worker keeps the release, the page says so, and it is installable.
    let page = await open();
    await ready(page);
    const session = await page.createCDPSession();
    const installability = (await session.send("Page.getInstallabilityErrors")).installabilityErrors;
    const manifest = (await session.send("Page.getAppManifest")).manifest;
    const shipped = JSON.parse(fs.readFileSync(path.join(first, "manifest.webmanifest"), "utf8"));
    const palette = JSON.parse(fs.readFileSync(path.join(first, "parameters.json"), "utf8")).palette;
    const accept = await page.$eval("#file", (e) => e.accept);
    let state = await served(page, first);
    check("after a first visit the service worker is active and keeps this release",
          state.active === "activated" && state.scope === site.url && state.caches.join() === `calverin-${releaseOf(first)}`, JSON.stringify(state));
    check("the page is installable, in its folder, with the product's icons and the palette's colours",
          installability.length === 0 && manifest?.scope === site.url && manifest?.startUrl === site.url + "index.html"
              && manifest?.display === "kStandalone" && manifest?.icons?.some((icon) => icon.sizes === "512x512")
              && shipped.theme_color === palette.oxblood && shipped.background_color === palette.margin,
          JSON.stringify({ installability, scope: manifest?.scope, startUrl: manifest?.startUrl, display: manifest?.display }));
    const handled = shipped.file_handlers.flatMap((handler) => Object.values(handler.accept).flat());
    check("the files an installed app is handed are the ones the page's chooser offers",
          [".wav", ".flac", ".mp3", ".ogg", ".m4a"].every((type) => handled.includes(type)) && handled.every((type) => accept.split(",").includes(type)),
          accept);

    // The network goes down: the server refuses everything and the page is offline (as
    // page.setOfflineMode sets it, which this puppeteer also asks of the page's worker,
    // where chromium refuses it).
    const offline = (on) => session.send("Network.emulateNetworkConditions", { offline: on, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    site.online = false;
    await session.send("Network.enable");
    await offline(true);
    await page.reload();
    await page.waitForSelector("body[data-ready]");
    state = await served(page, first);
    check("offline, a reload shows the page, every file from the kept release", state.controlled && state.stale.length === 0,
          `${JSON.stringify(state)}; the server refused ${site.refused} requests`);

    await page.click("#example");
    await page.waitForFunction(() => /mono, 48000 Hz/.test(document.getElementById("file-info").textContent), { timeout: 60000 });
    await page.click("#learn");
    await page.waitForFunction(() => /decay/.test(document.getElementById("learn-result").textContent) && !document.getElementById("learn").disabled,
                               { timeout: 120000 });
    const learnLine = await page.$eval("#learn-result", (e) => e.textContent);
    const downloads = path.join(workDir, "downloads");
    fs.mkdirSync(downloads);
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    await page.select("#format", "float");
    await page.click("#render");
    await page.waitForFunction(() => !document.getElementById("download").hidden, { timeout: 120000 });
    const deadline = Date.now() + 30000;
    while (Date.now() < deadline && !fs.readdirSync(downloads).some((name) => name.endsWith(".wav"))) await new Promise((resolve) => setTimeout(resolve, 100));
    const saved = fs.readdirSync(downloads).filter((name) => name.endsWith(".wav"));
    const expected = path.join(workDir, "cli-learn.wav");
    execFileSync(renderer, ["-q", "--learn", "--float", "-o", expected, example]);
    const difference = saved.length === 1 ? worstDb(readWav(path.join(downloads, saved[0])), readWav(expected)) : Infinity;
    check("offline, LEARN, render and download work", /^learned decay 1\.19 s/.test(learnLine) && difference <= -120,
          `"${learnLine}", ${saved.join(" ")} against calverin-render --learn --float: ${difference.toFixed(1)} dB`);

    await page.click("#play");
    const played = await page.waitForFunction(() => /^Loudest bands/.test(document.getElementById("spectrum-levels").textContent), { timeout: 15000 })
        .then(() => true, () => false);
    await page.click("#play");
    check("offline, the take plays with its live spectrum", played);
    site.online = true;
    await offline(false);

    // A release the server holds only in part (its worker, but an old style sheet): it
    // cannot be kept whole, so the release in use stays.
    const second = release("release-b", first, { "style.css": "\n/* release b */\n" });
    const halfway = path.join(workDir, "halfway");
    fs.cpSync(second, halfway, { recursive: true });
    fs.copyFileSync(path.join(first, "style.css"), path.join(halfway, "style.css"));
    site.root = halfway;
    site.asked = [];
    await page.reload();
    await page.waitForSelector("body[data-ready]");
    await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        await registration.update().catch(() => {});
        while (registration.installing) await new Promise((resolve) => setTimeout(resolve, 50));
    });
    state = await served(page, first);
    const tried = ["service-worker.js", "style.css"].every((name) => site.asked.includes(new URL(name, site.url).pathname));
    check("a release the server holds only in part does not take over", tried && state.controlled && !state.waiting && state.stale.length === 0
          && state.caches.join() === `calverin-${releaseOf(first)}`, JSON.stringify({ ...state, tried }));

    // The whole new release: kept beside the one in use, offered, and at the button it
    // takes over; the old cache goes and no old file is served.
    site.root = second;
    await page.reload();
    await page.waitForSelector("body[data-ready]");
    await page.waitForSelector("#take-over:not([hidden])", { timeout: 30000 });
    const offered = await page.$eval("#offline", (e) => e.textContent);
    const waiting = await served(page, first);
    await Promise.all([page.waitForNavigation(), page.click("#take-over")]);
    await page.waitForSelector("body[data-ready]");
    state = await served(page, second);
    check("a new release is kept whole beside the one in use, which serves on until it takes over",
          waiting.waiting && waiting.stale.length === 0 && waiting.caches.length === 2 && /^A new version of this page is ready/.test(offered),
          JSON.stringify({ ...waiting, offered }));
    check("at the page's button the new release takes over whole, the old cache dropped", state.controlled && state.stale.length === 0
          && state.caches.join() === `calverin-${releaseOf(second)}`, JSON.stringify(state));

    // The next release takes over once every tab of the page has been closed.
    const third = release("release-c", second, { "app.js": "\n// release c\n" });
    site.root = third;
    await page.reload();
    await page.waitForSelector("#take-over:not([hidden])", { timeout: 30000 });
    await page.close();
    page = await open();
    await ready(page);
    state = await served(page, third);
    check("after every tab was closed the next visit has the new release whole", state.controlled && state.stale.length === 0
          && state.caches.join() === `calverin-${releaseOf(third)}`, JSON.stringify(state));

    check("no page error", errors.length === 0, errors.join(" | "));
} finally {
    await browser.close();
    site.close();
    fs.rmSync(profile, { recursive: true, force: true });
}

process.exitCode = check.failures() ? 1 : 0;
