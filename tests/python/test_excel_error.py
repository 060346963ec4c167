import inspect

import pytest

from vantrel import ExcelError

ERROR_TEXTS = ["#DIV/0!", "#N/A", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!"]


def test_any_text_is_a_code():
    for code in ERROR_TEXTS + ["", "hello", "it's \"quoted\"", "é✓"]:
        error = ExcelError(code)
        assert error.code == code
        assert str(error) == code
        assert repr(error) == f"ExcelError('{code}')"
    assert ExcelError(code="#N/A").code == "#N/A"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((5,), {}, "'int' object is not an instance of 'str'"),
        ((None,), {}, "'None' is not an instance of 'str'"),
        ((), {}, "ExcelError.__new__() missing 1 required positional argument: 'code'"),
        (("a", "b"), {}, "ExcelError.__new__() takes 1 positional arguments but 2 were given"),
        (("a",), {"code": "b"}, "ExcelError.__new__() got multiple values for argument 'code'"),
        ((), {"cod": "b"}, "ExcelError.__new__() got an unexpected keyword argument 'cod'"),
    ],
)
def test_constructor_refusals(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        ExcelError(*args, **kwargs)
    assert str(info.value) == message


def test_surrogate_text_is_an_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        ExcelError("\ud800")


def test_equality_and_hash():
    a, b = ExcelError("#N/A"), ExcelError("#N/A")
    assert a == b and not (a != b) and hash(a) == hash(b)
    assert a != ExcelError("#n/a")
    assert a != "#N/A" and not (a == "#N/A")
    assert hash(ExcelError("#N/A")) == 4
    assert hash(ExcelError("#NAME?")) == 6
    assert hash(ExcelError("")) == 0
    assert hash(ExcelError("é")) == 2  # UTF-8 bytes, not characters
    members = {ExcelError(t) for t in ERROR_TEXTS}
    assert len(members) == 7
    members.add(ExcelError("#VALUE!"))
    assert len(members) == 7


def test_ordering_refused():
    with pytest.raises(TypeError):
        sorted([ExcelError("#N/A"), ExcelError("#REF!")])
    with pytest.raises(TypeError):
        ExcelError("a") < ExcelError("b")


def test_value_class_not_exception_and_immutable():
    error = ExcelError("#N/A")
    assert not isinstance(error, BaseException)
    with pytest.raises(AttributeError):
        error.code = "#REF!"
    with pytest.raises(AttributeError):
        error.other = 1
    assert "error string" in type(error).code.__doc__


def test_signature_and_doc():
    assert str(inspect.signature(ExcelError)) == "(code)"
    assert ExcelError.__doc__.startswith("Represents an Excel cell error value (#N/A, #VALUE!, #DIV/0!, etc.).")
    assert len(ExcelError.__doc__.splitlines()) == 3
