// The page's reading of a compressed file's own sample rate (rates.js), on headers built
// here byte by byte, the committed MP3 and an Ogg Vorbis file from sox: the rate each
// format states, and null wherever none can be trusted (the page then decodes at 48 kHz).
// Usage: node rates.test.mjs SITE_DIR WORK_DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { siteModuleLoader } from "./site-modules.mjs";

const [siteDir, workDir] = process.argv.slice(2);
fs.mkdirSync(workDir, { recursive: true });
const { ownSampleRate } = await siteModuleLoader(siteDir, workDir)("rates.js");
const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures");

const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...p].map((c) => c.charCodeAt(0)) : Array.from(p))));
const u32 = (v) => [v >>> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff];
const le32 = (v) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >>> 24];
const box = (type, ...body) => { const inner = bytes(...body); return bytes(u32(8 + inner.length), type, [...inner]); };

// MPEG frames: a header, then zeros up to its length. MPEG-1 layer III at 128 kbit/s and
// 44.1 kHz is 417 bytes; MPEG-2 layer III at 64 kbit/s and 22.05 kHz is 208.
const frame = (header, length) => [...header, ...new Array(length - 4).fill(0)];
const mpeg1 = frame([0xff, 0xfb, 0x90, 0x64], 417);
const mpeg2 = frame([0xff, 0xf3, 0x80, 0xc4], 208);
const id3 = bytes("ID3", [4, 0, 0, 0, 0, 0, 100], new Array(100).fill(0x20));

// An Ogg page whose first packet is the given bytes.
const ogg = (packet) => bytes("OggS", [0, 2], new Array(20).fill(0), [1, packet.length], [...packet], new Array(64).fill(0));
const vorbis = bytes([1], "vorbis", le32(0), [2], le32(22050), new Array(17).fill(0));
const opus = bytes("OpusHead", [1, 2, 0, 0], le32(44100), new Array(20).fill(0));
const flacInOgg = bytes([0x7f], "FLAC", [1, 0, 0, 1], "fLaC", [0, 0, 0, 34], new Array(10).fill(0),
                        [(96000 >> 12) & 0xff, (96000 >> 4) & 0xff, ((96000 & 0xf) << 4) | 0x02], new Array(21).fill(0));

// MP4: a track of each kind, the movie box after the media data, as many encoders write it.
const track = (handler, timescale, version = 0) => box("trak", box("mdia",
    box("hdlr", [0, 0, 0, 0], u32(0), handler, new Array(12).fill(0), [0]),
    box("mdhd", [version, 0, 0, 0], version === 1 ? new Array(16).fill(0) : new Array(8).fill(0), u32(timescale), new Array(8).fill(0))));
const mp4 = (...tracks) => bytes(box("ftyp", "M4A ", u32(0)), box("mdat", new Array(300).fill(0)), box("moov", box("mvhd", new Array(100).fill(0)), ...tracks));

const adts = (rateIndex) => bytes([0xff, 0xf1, 0x40 | (rateIndex << 2), 0x80, 0x2e, 0x7f, 0xfc], new Array(64).fill(0));

execFileSync("sox", ["-n", "-r", "22050", "-c", "2", path.join(workDir, "tone.ogg"), "synth", "1", "sine", "440"]);

const cases = [
    ["MP3 (MPEG-1 layer III, 44.1 kHz)", bytes(mpeg1, mpeg1), 44100],
    ["MP3 behind an ID3v2 tag", bytes([...id3], mpeg1, mpeg1), 44100],
    ["MPEG-2 layer III, 22.05 kHz", bytes(mpeg2, mpeg2), 22050],
    ["one MPEG header with no frame after it", bytes(mpeg1, new Array(500).fill(0x55)), null],
    ["the MP3 file made by lame", new Uint8Array(fs.readFileSync(path.join(fixtures, "tone-44100.mp3"))), 44100],
    ["Ogg Vorbis", ogg(vorbis), 22050],
    ["Ogg Vorbis made by sox", new Uint8Array(fs.readFileSync(path.join(workDir, "tone.ogg"))), 22050],
    ["Ogg Opus (decoded at 48 kHz whatever its input rate)", ogg(opus), 48000],
    ["FLAC in Ogg", ogg(flacInOgg), 96000],
    ["M4A, sound track's timescale", mp4(track("soun", 44100)), 44100],
    ["MP4, a video track before the sound track (mdhd version 1)", mp4(track("vide", 90000), track("soun", 32000, 1)), 32000],
    ["MP4 with no sound track", mp4(track("vide", 90000)), null],
    ["MP4 whose sound track counts milliseconds", mp4(track("soun", 1000)), null],
    ["ADTS AAC at 44.1 kHz", adts(4), 44100],
    ["ADTS AAC at 22.05 kHz (perhaps HE-AAC's core rate)", adts(7), null],
    ["text", bytes("These are not the samples you are looking for.\n".repeat(10)), null],
];

let failures = 0;
for (const [name, input, expected] of cases) {
    const found = ownSampleRate(input);
    const ok = found === expected;
    console.log(`${ok ? "ok  " : "FAIL"} ${name}: ${found}${ok ? "" : `, expected ${expected}`}`);
    if (!ok) failures += 1;
}
process.exitCode = failures ? 1 : 0;
