#pragma once

// Ctrl-C, SIGTERM and SIGHUP only raise a flag: the render stops at the next block and
// deletes its temporary file instead of dying with a partial output on disk. A signal
// that was ignored when the program started (nohup, a background job) stays ignored.
// SIGPIPE (the reader of standard output or error left: `| head`) stops everything the
// same way, whether or not it was ignored: the write that met the closed pipe fails too.
void installInterruptHandlers() noexcept;

// The signal that asked to stop, or 0.
[[nodiscard]] int interruptSignal() noexcept;
