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


@pytest.mark.parametrize("name", ["create_stream", "load_workbook", "open_stream", "run_macro", *CLASSES])
def test_every_public_function_and_class_says_what_it_does(name):
    item = getattr(vantrel, name)
    assert inspect.signature(item) is not None  # from the text signature
    assert len(item.__doc__.strip()) > 20


def test_run_macro_and_run_say_that_an_unmodelled_statement_fails():
    for doc in (vantrel.run_macro.__doc__, vantrel.Vm.run.__doc__):
        assert "RuntimeError" in doc and "Debug.Print" in doc and "not modelled do nothing" not in doc
    with pytest.raises(RuntimeError, match="'font' is not implemented"):
        vantrel.run_macro('Sub M()\nRange("A1").Font.Bold = True\nEnd Sub', "M")


def test_hello():
    text = vantrel.hello()
    assert isinstance(text, str) and "vantrel" in text and "\n" not in text
    assert vantrel.hello() == text
    with pytest.raises(TypeError):
        vantrel.hello(1)
    assert str(inspect.signature(vantrel.hello)) == "()"
