#pragma once

#include "../parameters/ParameterTable.h"

// The user controls as the engine sees them, handed over once per block.
struct EngineParameters
{
    float reduction = ParameterTable::reduction.defaultValue;     // percent, 0..100
    float decay = ParameterTable::decay.defaultValue;             // seconds, 0.1..3.0
    float sensitivity = ParameterTable::sensitivity.defaultValue; // percent, 0..100
    float preserve = ParameterTable::preserve.defaultValue;       // percent, 0..100
    float outputDb = ParameterTable::output.defaultValue;         // decibels, -12..+12
    bool bypass = ParameterTable::bypass.defaultValue > 0.5f;

    // The continuous controls, each of which a host may send as NaN.
    static constexpr float EngineParameters::* continuousControls[] { &EngineParameters::reduction, &EngineParameters::decay,
                                                                      &EngineParameters::sensitivity, &EngineParameters::preserve,
                                                                      &EngineParameters::outputDb };
};
