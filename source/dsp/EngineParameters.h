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

    // Where each continuous parameter's raw value lands, in table order. Any of them may
    // arrive from a host as NaN.
    struct Control
    {
        std::size_t tableIndex;
        float EngineParameters::*field;
    };

    static constexpr Control continuousControls[] {
        { ParameterTable::indexOf (ParameterTable::reduction), &EngineParameters::reduction },
        { ParameterTable::indexOf (ParameterTable::decay), &EngineParameters::decay },
        { ParameterTable::indexOf (ParameterTable::sensitivity), &EngineParameters::sensitivity },
        { ParameterTable::indexOf (ParameterTable::preserve), &EngineParameters::preserve },
        { ParameterTable::indexOf (ParameterTable::output), &EngineParameters::outputDb },
    };
};

// An entry left out of ParameterTable::all would have no raw value to read.
static_assert ([] {
    for (const auto& control : EngineParameters::continuousControls)
        if (control.tableIndex >= ParameterTable::count)
            return false;

    return true;
}(),
               "every engine control is listed in ParameterTable::all");
