"""A running macro ends with KeyboardInterrupt when a signal handler raises it (Ctrl-C), past On Error,
in endless loops with and without statements in their bodies, keeping what the run wrote so far."""
import signal

import pytest

from vantrel import Vm, run_macro
from vba_helpers import sub


@pytest.fixture
def alarm_interrupts():
    """SIGALRM behaves as Ctrl-C does: its handler raises KeyboardInterrupt."""
    previous = signal.signal(signal.SIGALRM, signal.default_int_handler)
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    yield
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize(
    "loop",
    [
        "Do\nLoop",
        "i = 0\nDo While True\ni = i + 1\nLoop",
        "For i = 1 To 10 ^ 300\nNext",
        "On Error Resume Next\nDo\nx = 1 / 0\nLoop",
        "i = 0\nAgain:\ni = i + 1\nGoTo Again",
        "While 1\nWend",
    ],
)
def test_endless_loop_ends_with_keyboard_interrupt(alarm_interrupts, loop):
    vm = Vm()
    with pytest.raises(KeyboardInterrupt):
        vm.run(sub(f"Cells(1, 1).Value = 7\n{loop}"), "Main")
    # The cell written before the loop stays, and the Vm is free for the next run.
    assert vm.get_cell(1, 1) == 7
    vm.run(sub("Cells(2, 1).Value = 8"), "Main")
    assert vm.get_cell(2, 1) == 8


def test_run_macro_is_interrupted_too(alarm_interrupts):
    with pytest.raises(KeyboardInterrupt):
        run_macro(sub("Do\nLoop"), "Main")


def test_handler_exception_of_another_kind_ends_the_run():
    def handler(signum, frame):
        raise LookupError("from the handler")

    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        with pytest.raises(LookupError, match="from the handler"):
            Vm().run(sub("On Error GoTo H\nDo\nLoop\nH:\nx = 1"), "Main")
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
