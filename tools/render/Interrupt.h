#pragma once

// Ctrl-C, SIGTERM and SIGHUP only raise a flag: the render stops at the next block and
// deletes its temporary file instead of dying with a partial output on disk.
void installInterruptHandlers() noexcept;
[[nodiscard]] bool interruptRequested() noexcept;
