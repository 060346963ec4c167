"""Running out of memory under an address-space limit (RLIMIT_AS): loads, saves, macro runs, recalculation and
streams raise MemoryError, and the Vm or stream they ran on still works once memory is back. Each case runs in
a child interpreter, which the limit may leave no memory for anything else."""
import os
import subprocess
import sys
import textwrap

import pytest

import vantrel
from package_files import MAIN_NS, write_zip, xlsx_entries


def sanitized():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


pytestmark = [
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the limit is read from /proc"),
    pytest.mark.skipif(
        sys.platform.startswith("linux") and sanitized(),
        reason="AddressSanitizer reserves more address space than any RLIMIT_AS leaves; "
        "the allocation-failure ctest covers these paths in the sanitizer build",
    ),
]

PRELUDE = """
import resource
import vantrel

def limit(extra):
    # The address space in use now, plus `extra` bytes; the hard limit stays, so memory can come back.
    with open("/proc/self/statm") as statm:
        used = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (used + extra, resource.RLIM_INFINITY))

def unlimit():
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

def out_of_memory(call):
    try:
        call()
    except MemoryError:
        unlimit()
        print("MemoryError")
    else:
        unlimit()
        print("no failure")
"""


def run_child(script, **paths):
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(vantrel.__file__), env.get("PYTHONPATH", "")])
    source = PRELUDE + textwrap.dedent(script).format(**{k: repr(str(v)) for k, v in paths.items()})
    done = subprocess.run([sys.executable, "-c", source], env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


MB = 1 << 20


@pytest.fixture(scope="module")
def shared_text_book(tmp_path_factory):
    """A 2,000,000-cell sheet in a small file: every cell names one shared string of 200 bytes."""
    path = tmp_path_factory.mktemp("memory") / "shared.xlsx"
    rows = "".join(
        f'<row r="{r}">' + "".join(f'<c r="{col}{r}" t="s"><v>0</v></c>' for col in "ABCDEFGHIJ") + "</row>"
        for r in range(1, 200_001)
    )
    sheet = f'<worksheet xmlns="{MAIN_NS}"><sheetData>{rows}</sheetData></worksheet>'
    write_zip(path, xlsx_entries([("Data", sheet)], shared_strings=["<t>" + "x" * 200 + "</t>"]))
    return path


def test_loading(shared_text_book):
    assert run_child(
        f"""
        limit({64 * MB})
        out_of_memory(lambda: vantrel.load_workbook({{book}}))
        vm = vantrel.load_workbook({{book}})
        print(vm.get_cell(200000, 10) == "x" * 200)
        """,
        book=shared_text_book,
    ) == ["MemoryError", "True"]


def test_saving_leaves_the_workbook_whole(tmp_path):
    assert run_child(
        f"""
        vm = vantrel.Vm()
        vm.set_range("A1:E100000", [[r, f"text {{r}}", r * 0.5, r % 2 == 0, "same"] for r in range(100000)])
        limit({16 * MB})
        out_of_memory(lambda: vm.save_workbook({{target}}))
        vm.save_workbook({{target}})
        back = vantrel.load_workbook({{target}})
        print(back.get_sheet("sheet1") == vm.get_sheet("sheet1"))
        """,
        target=tmp_path / "saved.xlsx",
    ) == ["MemoryError", "True"]


def test_a_macro_run():
    assert run_child(
        f"""
        vm = vantrel.Vm()
        grow = 'Sub Grow()\\nDim s As String\\ns = "abcdefgh"\\nDo\\ns = s & s\\nLoop\\nEnd Sub'
        limit({64 * MB})
        out_of_memory(lambda: vm.run(grow, "Grow"))
        vm.run('Sub Main()\\nRange("A1").Value = "after"\\nEnd Sub', "Main")
        print(vm.get_cell(1, 1))
        """
    ) == ["MemoryError", "after"]


def test_recalculating():
    assert run_child(
        f"""
        vm = vantrel.Vm()
        vm.set_cell(1, 1, 3)
        vm.set_cell_formula(1, 2, "=SUM(SEQUENCE(A1))")
        vm.set_cell(1, 1, 50000000)
        limit({64 * MB})
        out_of_memory(vm.recalculate)
        vm.set_cell(1, 1, 4)
        vm.recalculate()
        print(vm.get_cell(1, 2))
        """
    ) == ["MemoryError", "10"]


def test_a_stream_writer_keeps_its_rows(tmp_path):
    assert run_child(
        f"""
        writer = vantrel.create_stream({{target}})
        for r in range(100000):
            writer.append([r, f"row {{r}}", r * 1.5])
        limit({16 * MB})
        out_of_memory(writer.close)
        writer.close()
        print(vantrel.load_workbook({{target}}).get_cell(100000, 2))
        """,
        target=tmp_path / "streamed.xlsx",
    ) == ["MemoryError", "row", "99999"]


def test_a_stream_reader(tmp_path):
    """The worker thread runs out of memory reading the shared strings; the reader raises MemoryError."""
    path = tmp_path / "strings.xlsx"
    strings = ["<t>" + "y" * 1000 + f"{i}</t>" for i in range(100_000)]
    sheet = f'<worksheet xmlns="{MAIN_NS}"><sheetData><row r="1"><c r="A1" t="s"><v>5</v></c></row></sheetData></worksheet>'
    write_zip(path, xlsx_entries([("Data", sheet)], shared_strings=strings))
    assert run_child(
        f"""
        limit({48 * MB})
        out_of_memory(lambda: list(vantrel.open_stream({{book}})))
        print(list(vantrel.open_stream({{book}}))[0][0] == "y" * 1000 + "5")
        """,
        book=path,
    ) == ["MemoryError", "True"]
