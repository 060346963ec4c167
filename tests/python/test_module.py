import importlib
import inspect
import sys

import pytest

import vantrel

CLASSES = ["StreamReader", "StreamWriter", "ExcelError", "Vm"]


def test_registration_order_and_docstring():
    assert vantrel.__all__ == [
        "StreamReader", "StreamWriter", "ExcelError", "Vm", "create_stream", "hello", "load_workbook", "open_stream",
        "run_macro",
    ]
    assert vantrel.__doc__ == ""
    public = {name for name in dir(vantrel) if not name.startswith("_")}
    assert public == set(vantrel.__all__)


@pytest.mark.parametrize("name", CLASSES)
def test_classes_are_builtins_level_final_types(name):
    cls = getattr(vantrel, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    assert repr(cls) == f"<class '{name}'>"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_reimport_gives_identical_class_objects():
    first = sys.modules.pop("vantrel")
    try:
        again = importlib.import_module("vantrel")
        assert again is not first
        for name in CLASSES:
            assert getattr(again, name) is getattr(first, name)
        assert again.__all__ == first.__all__
    finally:
        sys.modules["vantrel"] = first


def test_hello():
    text = vantrel.hello()
    assert isinstance(text, str) and "vantrel" in text and "\n" not in text
    assert vantrel.hello() == text
    with pytest.raises(TypeError):
        vantrel.hello(1)
    assert str(inspect.signature(vantrel.hello)) == "()"
