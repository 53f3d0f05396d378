// The page's service worker: keeps the whole site, one release at a time, so that after
// one visit the page opens and works without a network. The build writes the release (a
// hash of every site file) and each file's hash below (web/offline/offline-files.mjs).
// A new release is kept whole, every file checked against its hash, before it may take
// over; until then the release in use serves every file from its own cache, and once the
// new one takes over the old one's cache is dropped.
const release = "@RELEASE@";
const files = @FILES@;
const cachePrefix = "calverin-";
const cacheName = cachePrefix + release;

function hex(bytes) {
    return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

// A file of this release into the cache, fetched past the browser's HTTP cache (which may
// still hold the last release's) and checked against its hash: a server caught halfway
// through an upload gives no mix of two releases.
async function keep(cache, name) {
    const url = new URL(name, self.registration.scope);
    const response = await fetch(url, { cache: "no-store" });
    if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
    const hash = hex(await crypto.subtle.digest("SHA-256", await response.clone().arrayBuffer()));
    if (hash !== files[name]) throw new Error(`${name} is not the file of release ${release}`);
    await cache.put(url, response);
}

async function install() {
    await caches.delete(cacheName); // what an install cut short may have left
    const cache = await caches.open(cacheName);
    try {
        await Promise.all(Object.keys(files).map((name) => keep(cache, name)));
    } catch (error) {
        await caches.delete(cacheName);
        throw error;
    }
}

async function activate() {
    for (const name of await caches.keys())
        if (name.startsWith(cachePrefix) && name !== cacheName) await caches.delete(name);
}

// The site file a request asks for (the scope's own address is the page), or null.
function siteFile(request) {
    const scope = new URL(self.registration.scope);
    const url = new URL(request.url);
    if (request.method !== "GET" || url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
    const name = decodeURIComponent(url.pathname.slice(scope.pathname.length)) || "index.html";
    return Object.hasOwn(files, name) ? name : null;
}

async function respond(request, name) {
    const cache = await caches.open(cacheName);
    return (await cache.match(new URL(name, self.registration.scope))) ?? fetch(request);
}

self.addEventListener("install", (event) => event.waitUntil(install()));
self.addEventListener("activate", (event) => event.waitUntil(activate()));
self.addEventListener("fetch", (event) => {
    const name = siteFile(event.request);
    if (name !== null) event.respondWith(respond(event.request, name));
});
// The page asks a release that waits to take over at once (it reloads itself then).
self.addEventListener("message", (event) => {
    if (event.data?.type === "take over") self.skipWaiting();
});
