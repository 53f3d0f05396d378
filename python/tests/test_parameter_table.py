"""Every front end's list of settings against the parameter table: calverin-render's --help,
process()'s keywords and docstring, the Processor's settings and the installed stub. Each
lists exactly the table's parameters, in its order, with their ranges, defaults and units;
the table is read from its source, the front ends from what was built."""

import ast
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pytest

import calverin
from conftest import RATE, RENDERER, SOURCE_DIR

TABLE_SOURCE = SOURCE_DIR / "source" / "parameters" / "ParameterTable.h"
# An entry's columns up to its option placeholder, as the table lays them out.
ENTRY = re.compile(
    r'inline constexpr Parameter (\w+) \{ "(\w+)", "([^"]*)", Kind::(\w+), ([-\d.]+)f, ([-\d.]+)f, [-\d.]+f, [-\d.]+f, '
    r'([-\d.]+)f,\s*"([^"]*)", "([^"]*)"'
)


@dataclass
class Parameter:
    id: str
    name: str
    switch: bool
    minimum: float
    maximum: float
    default: float
    unit: str
    placeholder: str

    @property
    def python_type(self):
        return "bool" if self.switch else "float"


def read_table():
    """The entries of the table's all list, in its order (a KeyError for one not read)."""
    text = TABLE_SOURCE.read_text()
    entries = {
        match[1]: Parameter(match[2], match[3], match[4] == "toggle", float(match[5]), float(match[6]), float(match[7]),
                            match[8], match[9])
        for match in ENTRY.finditer(text)
    }
    order = re.search(r"std::array all \{([^}]*)\}", text)[1]
    return [entries[name.strip().lstrip("&")] for name in order.split(",")]


TABLE = read_table()
IDS = [parameter.id for parameter in TABLE]


def numbers(*texts):
    return [float(text) for text in texts]


def assert_summary(parameter, text, switch_prefix=""):
    """The module's texts give a range, unit and default ("0 to 100 %, default 45"), or a switch's default."""
    if parameter.switch:
        assert text == f"{switch_prefix}default {parameter.default > 0.5}"
        return
    low, high, unit, default = re.fullmatch(r"(\S+) to (\S+) (\S+), default (\S+)", text).groups()
    assert numbers(low, high, default) == [parameter.minimum, parameter.maximum, parameter.default]
    assert unit == parameter.unit


def test_help_has_a_line_for_each_parameter_with_its_range_and_default():
    help_text = subprocess.run([RENDERER, "--help"], check=True, capture_output=True, text=True).stdout
    lines = re.findall(r"^      --(\S+) (\S+) +([^,(]+?)(?:, (\S+) to (\S+) (\S+))? \(default (\S+)\)$", help_text, re.MULTILINE)

    assert [line[0] for line in lines] == IDS
    for parameter, (_, placeholder, name, low, high, unit, default) in zip(TABLE, lines):
        assert (placeholder, name) == (parameter.placeholder, parameter.name)
        if parameter.switch:
            assert (low, high, unit, default) == ("", "", "", "on" if parameter.default > 0.5 else "off")
        else:
            assert numbers(low, high, default) == [parameter.minimum, parameter.maximum, parameter.default]
            assert unit == parameter.unit


def settings_lines(doc):
    """The settings block of a docstring, a (name, description) for each line."""
    block = doc.split("Settings (keyword arguments; ranges and defaults as in the plug-in):\n\n", 1)[1]
    return re.findall(r"^    (\w+) +(.*)$", block.split("\n\n", 1)[0], re.MULTILINE)


@pytest.mark.parametrize("doc", [calverin.process.__doc__, calverin.Processor.__doc__], ids=["process", "Processor"])
def test_docstrings_describe_each_parameter(doc):
    lines = settings_lines(doc)

    assert [name for name, _ in lines] == IDS + ["listen_removed"]
    for parameter, (_, description) in zip(TABLE, lines):
        assert_summary(parameter, description, switch_prefix="True or False, ")


def test_process_signature_line_and_keywords_are_the_tables():
    keywords = ", ".join(f"{parameter.id}: {parameter.python_type} | None = None" for parameter in TABLE)
    expected = (f"process(audio: numpy.ndarray, sample_rate: float, *, {keywords}, listen_removed: bool = False, "
                "state: bytes | None = None) -> numpy.ndarray")
    assert calverin.process.__doc__.split("\n", 1)[0] == expected

    # pybind11's own account of the keywords it takes
    with pytest.raises(TypeError) as raised:
        calverin.process()
    signature = re.search(r"1\. \(audio: handle, sample_rate: handle, \*, (.*)\) -> numpy\.ndarray", str(raised.value))[1]
    assert [keyword.split(":")[0] for keyword in signature.split(", ")] == IDS + ["listen_removed", "state"]


def a_setting_off_its_default(parameter):
    if parameter.switch:
        return parameter.default < 0.5
    return parameter.maximum if parameter.default != parameter.maximum else parameter.minimum


def saved_value(state, parameter):
    return float(re.search(rf'<PARAM id="{parameter.id}" value="([^"]*)"', state.decode("latin-1"))[1])


# A keyword wired to another parameter renders otherwise than the state that sets this one.
@pytest.mark.parametrize("parameter", TABLE, ids=IDS)
def test_each_keyword_reaches_its_parameter(speech, parameter):
    setting = {parameter.id: a_setting_off_its_default(parameter)}
    take = speech[: 2 * RATE]
    saved = calverin.Processor(RATE, 1, **setting).get_state()

    assert saved_value(saved, parameter) == pytest.approx(float(setting[parameter.id]), rel=1e-6)
    assert np.array_equal(calverin.process(take, RATE, **setting), calverin.process(take, RATE, state=saved))


def test_processor_knows_the_tables_settings():
    with pytest.raises(TypeError) as raised:
        calverin.Processor(RATE, 1, no_such_setting=1.0)
    assert str(raised.value).endswith(f"(the settings are {', '.join(IDS + ['listen_removed'])})")


def stub_functions():
    stub = Path(calverin.__file__).with_name("calverin.pyi")
    source = stub.read_text()
    tree = ast.parse(source)
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    processor = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Processor")
    functions.update({f"Processor.{node.name}": node for node in processor.body if isinstance(node, ast.FunctionDef)})
    return source.splitlines(), functions


def test_the_stub_lists_the_tables_keywords():
    lines, functions = stub_functions()

    process = functions["process"].args.kwonlyargs
    assert [argument.arg for argument in process] == IDS + ["listen_removed", "state"]
    for parameter, argument in zip(TABLE, process):
        assert ast.unparse(argument.annotation) == f"Optional[{parameter.python_type}]"
        assert_summary(parameter, lines[argument.lineno - 1].split("  # ", 1)[1])

    for name in ["Processor.__init__", "Processor.set"]:
        keywords = functions[name].args.kwonlyargs
        assert [(argument.arg, ast.unparse(argument.annotation)) for argument in keywords] == [
            (parameter.id, parameter.python_type) for parameter in TABLE
        ] + [("listen_removed", "bool")], name
