#pragma once

// The user controls as the engine sees them, handed over once per block.
struct EngineParameters
{
    float reduction = 45.0f;  // percent, 0..100
    float decay = 0.6f;       // seconds, 0.1..3.0
    float sensitivity = 50.0f; // percent, 0..100
    float preserve = 75.0f;   // percent, 0..100
    float outputDb = 0.0f;    // decibels, -12..+12
    bool bypass = false;
};
