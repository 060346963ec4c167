import copy
import inspect
import pickle

import pytest

from vantrel import ExcelError

ERROR_TEXTS = [
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA", "#SPILL!", "#CALC!",
    "#FIELD!", "#BLOCKED!", "#CONNECT!", "#BUSY!", "#UNKNOWN!",
]


@pytest.mark.parametrize("code", ERROR_TEXTS)
def test_every_error_text_in_any_letter_case(code):
    for given in (code, code.lower(), code.title()):
        error = ExcelError(given)
        assert error.code == str(error) == code
        assert repr(error) == f"ExcelError('{code}')"
        assert error == ExcelError(code) and hash(error) == hash(ExcelError(code))
    assert ExcelError(code="#n/a").code == "#N/A"


@pytest.mark.parametrize("text", ["", "hello", "#N/A ", " #N/A", "#NA", "N/A", "#DIV/0", "#SPILL", "#ＮＵＭ!", "#VALUE!!"])
def test_any_other_text_is_refused(text):
    with pytest.raises(ValueError) as info:
        ExcelError(text)
    message = str(info.value)
    assert message.startswith(f"'{text}' is not an Excel error value; ExcelError takes #DIV/0!, #N/A,")
    assert message.endswith("#BUSY! or #UNKNOWN!, in any letter case")


@pytest.mark.parametrize("code", ERROR_TEXTS)
def test_copies_and_pickles_are_equal(code):
    error = ExcelError(code)
    for twin in (copy.copy(error), copy.deepcopy(error), copy.deepcopy([error])[0]):
        assert twin == error and type(twin) is ExcelError
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(error, protocol))
        assert again == error and type(again) is ExcelError and again.code == code


def test_pickles_of_containers_and_a_bad_pickle():
    values = {"a": ExcelError("#N/A"), "b": [1, ExcelError("#spill!")]}
    assert pickle.loads(pickle.dumps(values)) == {"a": ExcelError("#N/A"), "b": [1, ExcelError("#SPILL!")]}
    forged = pickle.dumps(ExcelError("#REF!")).replace(b"#REF!", b"#XYZ!")
    with pytest.raises(ValueError, match="'#XYZ!' is not an Excel error value"):
        pickle.loads(forged)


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
    assert a != ExcelError("#REF!")
    assert a != "#N/A" and not (a == "#N/A")
    assert hash(ExcelError("#N/A")) == 4
    assert hash(ExcelError("#NAME?")) == 6
    assert hash(ExcelError("#GETTING_DATA")) == 13
    members = {ExcelError(t) for t in ERROR_TEXTS}
    assert len(members) == 15
    members.add(ExcelError("#value!"))
    assert len(members) == 15


def test_ordering_refused():
    with pytest.raises(TypeError):
        sorted([ExcelError("#N/A"), ExcelError("#REF!")])
    with pytest.raises(TypeError):
        ExcelError("#N/A") < ExcelError("#REF!")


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
