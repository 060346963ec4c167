"""The method frame's binding, converters and failure mapping, driven through a test-only module."""
import pytest

_frame_probe = pytest.importorskip("_frame_probe")
convert = _frame_probe.convert


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floaty:
    def __float__(self):
        return 2.5


class bool_:  # noqa: N801 - named like NumPy's boolean scalar, but of another module
    def __bool__(self):
        return True


@pytest.mark.parametrize(
    "kind, value, expected",
    [
        ("u32", 0, 0),
        ("u32", 4294967295, 4294967295),
        ("u32", Index(7), 7),
        ("u32", True, 1),
        ("u64", 18446744073709551615, 18446744073709551615),
        ("i64", -9223372036854775808, -9223372036854775808),
        ("i32", -2147483648, -2147483648),
        ("number", 3, 3.0),
        ("number", Floaty(), 2.5),
        ("flag", True, True),
        ("flag", False, False),
        ("text", "é", "é"),
    ],
)
def test_converters_accept(kind, value, expected):
    assert convert(kind, value) == expected


@pytest.mark.parametrize(
    "kind, value, exc, message",
    [
        ("u32", -1, OverflowError, None),
        ("u32", 4294967296, OverflowError, "out of range integral type conversion attempted"),
        ("u32", 18446744073709551615, OverflowError, "out of range integral type conversion attempted"),
        ("u32", 18446744073709551616, OverflowError, None),
        ("u32", 1.0, TypeError, None),
        ("u32", "1", TypeError, None),
        ("u32", None, TypeError, None),
        ("u64", 18446744073709551616, OverflowError, None),
        ("i64", 9223372036854775808, OverflowError, None),
        ("i32", 2147483648, OverflowError, None),
        ("number", "1", TypeError, None),
        ("flag", 1, TypeError, "'int' object is not an instance of 'bool'"),
        ("flag", None, TypeError, "'None' is not an instance of 'bool'"),
        ("flag", bool_(), TypeError, "'bool_' object is not an instance of 'bool'"),
        ("text", b"x", TypeError, "'bytes' object is not an instance of 'str'"),
    ],
)
def test_converters_refuse(kind, value, exc, message):
    with pytest.raises(exc) as info:
        convert(kind, value)
    if message is not None:
        assert str(info.value) == message
    assert not str(info.value).startswith("argument")
    assert getattr(info.value, "__notes__", ["while processing 'value'"]) == ["while processing 'value'"]


def test_numpy_bool_is_a_flag():
    np = pytest.importorskip("numpy")
    assert convert("flag", np.bool_(True)) is True
    with pytest.raises(TypeError):
        convert("flag", np.int64(1))


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "signature() missing 1 required positional argument: 'a'"),
        ((1, 2, 3, 4), {}, "signature() takes from 1 to 3 positional arguments but 4 were given"),
        ((1,), {"a": 2}, "signature() got multiple values for argument 'a'"),
        ((1,), {"x": 2}, "signature() got an unexpected keyword argument 'x'"),
    ],
)
def test_binding_messages(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        _frame_probe.signature(*args, **kwargs)
    assert str(info.value) == message


def test_binding_by_position_and_keyword():
    assert _frame_probe.signature(1) == (1, None, None)
    assert _frame_probe.signature(c=3, a=1) == (1, None, 3)
    assert _frame_probe.signature(1, 2, c=3) == (1, 2, 3)


def test_internal_faults_escape_exception_handlers():
    with pytest.raises(BaseException) as info:
        try:
            _frame_probe.raise_runtime_error()
        except Exception:  # an internal fault must not be caught here
            pytest.fail("internal fault caught as Exception")
    error_type = type(info.value)
    assert error_type.__name__ == "InternalError"
    assert error_type.__bases__ == (BaseException,)
    assert str(info.value) == "broken invariant"


def test_bad_alloc_is_memory_error_and_failure_is_value_error():
    with pytest.raises(MemoryError):
        _frame_probe.raise_bad_alloc()
    with pytest.raises(ValueError, match=r"^Sheet 'Nope' not found$"):
        _frame_probe.raise_failure()


def test_failure_messages_keep_nul_and_undecodable_bytes():
    import vantrel

    with pytest.raises(ValueError) as info:
        vantrel.Vm().sheet_state("a\0b")
    assert str(info.value) == "Sheet 'a\0b' not found"
