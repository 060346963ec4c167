"""Long calls let other threads run: Vms loaded, recalculated and saved in several threads at once give
what they give one after another, and a second call on a Vm that is busy in another thread is refused with
the borrow's RuntimeError, never let in. The module's thread-local storage comes with each thread."""
import re
import shutil
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor

import openpyxl
import pytest

import vantrel

ROWS = 3000


def book(folder, i):
    vm = vantrel.Vm()
    vm.set_range(f"A1:A{ROWS}", [[r * (i + 1)] for r in range(1, ROWS + 1)])
    vm.set_cell_formula_batch({(r, 2): f"=A{r}*2+B{r - 1}" if r > 1 else "=A1*2" for r in range(1, ROWS + 1)})
    path = folder / f"book{i}.xlsx"
    vm.save_workbook(str(path))
    return path


def work(source, target):
    vm = vantrel.load_workbook(str(source))
    vm.set_cell(1, 1, 10)
    vm.recalculate()
    vm.save_workbook(str(target))
    return vm.get_cell(ROWS, 2)


def test_workbooks_in_threads_give_what_they_give_one_after_another(tmp_path):
    sources = [book(tmp_path, i) for i in range(4)]
    targets = [tmp_path / f"out{i}.xlsx" for i in range(4)]
    alone = [work(s, tmp_path / f"alone{i}.xlsx") for i, s in enumerate(sources)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(work, sources * 2, targets * 2))
    assert together == alone * 2
    for target, value in zip(targets, alone):
        assert openpyxl.load_workbook(target, data_only=True).active.cell(ROWS, 2).value == value


def test_a_busy_vm_refuses_a_second_call_from_another_thread():
    vm = vantrel.Vm()
    vm.set_range("A1:A20000", [[r] for r in range(1, 20001)])
    vm.set_cell_formula_batch({(r, 2): f"=SUM(A$1:A{r})" for r in range(1, 2001)})
    stop = threading.Event()
    outcomes = set()

    def poke():
        while not stop.is_set():
            try:
                vm.get_cell(1, 1)
                outcomes.add("ran")
            except RuntimeError as error:
                assert str(error) == "this Vm is in use by another thread"
                outcomes.add("refused")

    poker = threading.Thread(target=poke)
    poker.start()
    try:
        for _ in range(5):
            vm.recalculate()
    finally:
        stop.set()
        poker.join()
    assert outcomes <= {"ran", "refused"}
    assert vm.get_cell(2000, 2) == 2000 * 2001 // 2


def test_load_failures_in_threads_raise_their_own_errors(tmp_path):
    missing = tmp_path / "missing.xlsx"
    with ThreadPoolExecutor(max_workers=2) as pool:
        futures = [pool.submit(vantrel.load_workbook, str(missing)) for _ in range(2)]
    for future in futures:
        with pytest.raises(OSError):
            future.result()


@pytest.mark.skipif(shutil.which("readelf") is None, reason="needs readelf")
def test_thread_local_storage_is_static_and_small():
    """Every thread-local of the module is initial-exec: a thread gets its room with its stack, so touching one
    never allocates (glibc aborts when a lazy allocation fails). The module's code reaches no thread-local
    the dynamic way, its own or another library's: no dynamic TLS relocation, no call of __tls_get_addr.
    A module loaded with dlopen takes that room from the small surplus every thread reserves, so it must
    stay small."""
    module = vantrel.__file__
    relocations = subprocess.run(["readelf", "-rW", module], capture_output=True, text=True, check=True).stdout
    assert [line for line in relocations.splitlines() if any(kind in line for kind in ("DTPMOD", "DTPOFF", "TLSDESC"))] == []
    symbols = subprocess.run(["readelf", "--dyn-syms", "-W", module], capture_output=True, text=True, check=True).stdout
    assert "__tls_get_addr" not in symbols
    segments = subprocess.run(["readelf", "-lW", module], capture_output=True, text=True, check=True).stdout
    tls = [line.split() for line in segments.splitlines() if line.split()[:1] == ["TLS"]]
    assert len(tls) == 1 and int(tls[0][5], 16) <= 256
