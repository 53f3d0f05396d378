#pragma once

#include <cstdio>
#include <cstdlib>

// What every fuzz target holds the product to: a broken rule ends the run as a crash, so
// that libFuzzer keeps the input.
inline void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "violated: %s\n", what);
    std::abort();
}
