"""Small helpers the VBA tests share: wrap statements in a Sub, run them, read a variable or a failure."""
import re

import pytest

from vantrel import Vm


def sub(body, name="Main"):
    return f"Sub {name}()\n{body}\nEnd Sub\n"


def run(body, vm=None, procedures=""):
    """Runs the statements as Sub Main (after any extra procedures) on a Vm, new unless given."""
    vm = vm if vm is not None else Vm()
    vm.run(procedures + sub(body), "Main")
    return vm


def with_sheets(*names):
    """A Vm holding the named sheets after sheet1, which stays active."""
    vm = Vm()
    for name in names:
        vm.set_sheet(name)
    vm.set_sheet("sheet1")
    return vm


def variables(body, procedures=""):
    return run(body, procedures=procedures).variables()


def evaluate(expr, setup=""):
    """The value of one expression, assigned to x after the setup statements."""
    return variables(f"{setup}\nx = {expr}")["x"]


def failure(body, procedures="", vm=None):
    """The message of the RuntimeError that running the statements raises."""
    with pytest.raises(RuntimeError) as info:
        run(body, vm=vm, procedures=procedures)
    return str(info.value)


def raises_exactly(exc, message):
    return pytest.raises(exc, match=f"^{re.escape(message)}$")


def typed(value):
    """A value with its Python type, so that 3 and 3.0 and True differ in comparisons."""
    return (type(value).__name__, value)
