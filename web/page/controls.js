// The controls, built from the parameter table (parameters.json): for each parameter with
// a knob a drawn knob over a range input, a field for its value and the engraved hint;
// and the values of every parameter, held at legal values of its range.

// A parameter's range from the table's data (minimum, maximum, step, skewCentre), as the
// plug-in's range maps it (source/parameters/ParameterRange.h): the legal value nearest a
// value, and a value's share of the knob's travel (the skew centre at mid-travel).
function rangeOf(p) {
    const span = p.maximum - p.minimum;
    const skew = p.skewCentre ? Math.log(0.5) / Math.log((p.skewCentre - p.minimum) / span) : 1;
    return {
        legalValue: (value) => (p.kind === "toggle" ? (value > 0.5 ? 1 : 0)
            : Math.min(p.maximum, Math.max(p.minimum, p.minimum + p.step * Math.round((value - p.minimum) / p.step)))),
        proportionOf: (value) => {
            const linear = (value - p.minimum) / span;
            return p.skewCentre ? Math.pow(Math.max(linear, 0), skew) : linear;
        },
    };
}

function formatValue(p, value) {
    if (p.kind === "toggle") return value > 0.5 ? "on" : "off";
    return value.toFixed(p.knob.decimalPlaces) + p.knob.suffix;
}

// The knob's face: the printed scale's marks around a metal knob with its pointer.
function knobSvg(p, range) {
    const marks = p.knob.scale.map((mark) => {
        const angle = (-135 + 270 * range.proportionOf(mark.value)) * Math.PI / 180;
        return `<line x1="${50 + 40 * Math.sin(angle)}" y1="${50 - 40 * Math.cos(angle)}" x2="${50 + 46 * Math.sin(angle)}" y2="${50 - 46 * Math.cos(angle)}" stroke="var(--ink)" stroke-width="2"/>`;
    }).join("");
    return `<svg viewBox="0 0 100 100" aria-hidden="true">${marks}<circle cx="50" cy="50" r="34" fill="var(--gripDark)" stroke="var(--gripLight)" stroke-width="4"/>` +
        `<circle cx="50" cy="50" r="24" fill="var(--metal)"/><line class="pointer" x1="50" y1="50" x2="50" y2="20" stroke="var(--panelDark)" stroke-width="5" stroke-linecap="round"/></svg>`;
}

export class Controls {
    // The knobs go into container; onChange() follows every change of a value.
    constructor(parameters, container, onChange) {
        this.onChange = onChange;
        this.values = {};
        this.ranges = {};
        this.knobs = {};

        for (const p of parameters) {
            this.values[p.id] = p.defaultValue;
            this.ranges[p.id] = rangeOf(p);
            if (p.knob) this.knobs[p.id] = this.buildKnob(p, container);
        }
    }

    buildKnob(p, container) {
        const box = document.createElement("div");
        box.className = "knob";
        box.title = p.knob.tooltip;
        box.innerHTML = `<label for="knob-${p.id}">${p.knob.name}</label>${knobSvg(p, this.ranges[p.id])}` +
            `<input type="range" id="knob-${p.id}" min="${p.minimum}" max="${p.maximum}" step="${p.step}" value="${p.defaultValue}" aria-describedby="hint-${p.id}">` +
            `<input type="text" id="text-${p.id}" inputmode="decimal" aria-label="${p.name} value in ${p.unit}">` +
            `<p class="hint engraved" id="hint-${p.id}">${p.knob.hint}</p>`;
        container.append(box);

        const knob = { parameter: p, slider: box.querySelector('input[type="range"]'), text: box.querySelector('input[type="text"]'),
                       pointer: box.querySelector(".pointer") };
        knob.slider.addEventListener("input", (event) => this.set(p.id, Number(event.target.value)));
        knob.text.addEventListener("change", (event) => {
            const typed = parseFloat(event.target.value);
            this.set(p.id, Number.isFinite(typed) ? typed : this.values[p.id]);
        });
        box.addEventListener("dblclick", () => this.set(p.id, p.defaultValue));
        this.show(knob);
        return knob;
    }

    show(knob) {
        const p = knob.parameter;
        const value = this.values[p.id];
        knob.slider.value = value;
        knob.slider.setAttribute("aria-valuetext", formatValue(p, value));
        knob.text.value = formatValue(p, value);
        const angle = -135 + 270 * this.ranges[p.id].proportionOf(value);
        knob.pointer.setAttribute("transform", `rotate(${angle} 50 50)`);
    }

    value(id) {
        return this.values[id];
    }

    // Sets the parameter with this ID to the legal value nearest value.
    set(id, value) {
        this.values[id] = this.ranges[id].legalValue(value);
        if (this.knobs[id]) this.show(this.knobs[id]);
        this.onChange();
    }

    // The plain values by parameter ID.
    settings() {
        return { ...this.values };
    }
}
