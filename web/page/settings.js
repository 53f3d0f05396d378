// Settings are plain values keyed by parameter ID; the engine takes them in table order
// (the order of parameters.json's parameters, ParameterTable::all), a setting not given
// at its parameter's default.
export function tableValues(parameters, settings) {
    return parameters.map((p) => settings[p.id] ?? p.defaultValue);
}
