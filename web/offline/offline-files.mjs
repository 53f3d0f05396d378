// Writes what makes the built site an app that works offline, once every other file of
// it is in place: the web app manifest (manifest.json here, with the palette's colours
// from the site's parameters.json and the icons calverin-icon painted into icons/), and
// the service worker (service-worker.js here) with the release, a hash of every file of
// the site, and each file's own hash. The same site gives the same files.
// Usage: node offline-files.mjs SITE_DIR
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const [siteDir] = process.argv.slice(2);
if (!siteDir) {
    console.error("usage: node offline-files.mjs SITE_DIR");
    process.exit(2);
}
const workerName = "service-worker.js";

function writeManifest() {
    const manifest = JSON.parse(fs.readFileSync(path.join(here, "manifest.json"), "utf8"));
    const { palette } = JSON.parse(fs.readFileSync(path.join(siteDir, "parameters.json"), "utf8"));
    // The installed app's title bar takes the plate's colour, its splash screen the
    // margin's, as the page shows them.
    manifest.theme_color = palette.oxblood;
    manifest.background_color = palette.margin;
    manifest.icons = fs.readdirSync(path.join(siteDir, "icons"))
        .map((name) => ({ name, size: Number(/^calverin-(\d+)\.png$/.exec(name)?.[1]) }))
        .filter((icon) => icon.size > 0)
        .sort((a, b) => a.size - b.size)
        .map(({ name, size }) => ({ src: `icons/${name}`, sizes: `${size}x${size}`, type: "image/png" }));
    if (!manifest.theme_color || !manifest.background_color || manifest.icons.length === 0)
        throw new Error("the site has no palette or no icons");
    fs.writeFileSync(path.join(siteDir, "manifest.webmanifest"), JSON.stringify(manifest, null, 4) + "\n");
}

// Every file of the site but the worker, by its path in the site, with its SHA-256.
function siteFiles() {
    const files = {};
    const visit = (folder) => {
        for (const entry of fs.readdirSync(path.join(siteDir, folder), { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
            const name = path.posix.join(folder, entry.name);
            if (entry.isDirectory()) visit(name);
            else if (name !== workerName) files[name] = crypto.createHash("sha256").update(fs.readFileSync(path.join(siteDir, name))).digest("hex");
        }
    };
    visit("");
    return files;
}

function writeWorker(files) {
    const release = crypto.createHash("sha256")
        .update(Object.entries(files).map(([name, hash]) => `${hash}  ${name}\n`).join("")).digest("hex").slice(0, 16);
    const template = fs.readFileSync(path.join(here, workerName), "utf8");
    const filled = template.replace('"@RELEASE@"', () => JSON.stringify(release)).replace("@FILES@", () => JSON.stringify(files, null, 4));
    if (filled.includes("@RELEASE@") || filled.includes("@FILES@") || filled === template)
        throw new Error(`${workerName}: the template's places for the release were not filled`);
    fs.writeFileSync(path.join(siteDir, workerName), filled);
    return release;
}

writeManifest();
console.log(`release ${writeWorker(siteFiles())}`);
