// What the tests in chromium share: the site served as a static host serves it (at its
// root or from a folder, and switched off as a network goes down), Debian's chromium,
// headless, with the flags they all run it with, the tab's memory, and the difference
// between two renders.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import puppeteer from "puppeteer-core";

const contentTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json",
                       ".wasm": "application/wasm", ".flac": "audio/flac", ".webmanifest": "application/manifest+json", ".png": "image/png" };

// Serves the folder site.root at base ("/" or "/a/folder/"), a folder's address giving
// its index.html, with any extra headers. While site.online is false every request is
// refused, as by a network that is down (site.refused counts them); site.root may be
// changed to serve another release. site.asked lists the paths asked for.
export async function serveSite(root, { base = "/", headers = {} } = {}) {
    const site = { root, online: true, refused: 0, asked: [] };
    const server = http.createServer((request, response) => {
        if (!site.online) {
            site.refused += 1;
            request.socket.destroy();
            return;
        }
        const pathname = decodeURIComponent(new URL(request.url, "http://x").pathname);
        site.asked.push(pathname);
        const asked = pathname.slice(base.length);
        const file = path.join(site.root, path.normalize(asked === "" || asked.endsWith("/") ? asked + "index.html" : asked));
        if (!pathname.startsWith(base) || !file.startsWith(site.root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { "Content-Type": contentTypes[path.extname(file)] ?? "application/octet-stream", ...headers });
        fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    site.origin = `http://127.0.0.1:${server.address().port}`;
    site.url = site.origin + base;
    site.close = () => {
        server.closeAllConnections();
        server.close();
    };
    return site;
}

// The sandbox needs user namespaces, which a root session does not get.
export function launchBrowser(profile, extraArgs = []) {
    return puppeteer.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        userDataDir: profile,
        args: ["--headless", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync", ...extraArgs],
    });
}

// The resident memory, in MiB, of the browser's renderer processes (the tab, its worker
// and its worklet).
export function tabMiB(browser) {
    const parents = new Map();
    for (const name of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
        try {
            const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
            parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
        } catch {
            // the process ended meanwhile
        }
    }
    const descends = (pid) => { for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === browser.process().pid) return true; return false; };
    let kib = 0;
    for (const pid of parents.keys()) {
        try {
            if (descends(pid) && fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer"))
                kib += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
        } catch {
            // the process ended meanwhile
        }
    }
    return kib / 1024;
}

// The largest difference between two renders (Float32Array per channel), in dB; Infinity
// where their shapes differ.
export function worstDb(a, b) {
    if (a.length !== b.length || a[0].length !== b[0].length) return Infinity;
    let worst = 0;
    a.forEach((channel, c) => channel.forEach((v, i) => { worst = Math.max(worst, Math.abs(v - b[c][i])); }));
    return worst > 0 ? 20 * Math.log10(worst) : -Infinity;
}

// A named check's outcome, printed; failures() counts those that failed.
export function checker() {
    let failed = 0;
    const check = (name, ok, detail = "") => {
        console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? ": " + detail : ""}`);
        if (!ok) failed += 1;
    };
    check.failures = () => failed;
    return check;
}
