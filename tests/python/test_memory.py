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
    # The address space in use now, plus `extra` bytes; the hard limit stays, so that memory can come back.
    with open("/proc/self/statm") as statm:
        used = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (used + extra, resource.RLIM_INFINITY))

MB = 1 << 20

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
    """Runs the script after PRELUDE, with each path given as a variable of its name; returns its output words."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(vantrel.__file__), env.get("PYTHONPATH", "")])
    names = "".join(f"{name} = {str(path)!r}\n" for name, path in paths.items())
    source = PRELUDE + names + textwrap.dedent(script)
    done = subprocess.run([sys.executable, "-c", source], env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()



def book_of_rows(path, rows, shared_strings=None):
    sheet = f'<worksheet xmlns="{MAIN_NS}"><sheetData>{"".join(rows)}</sheetData></worksheet>'
    return write_zip(path, xlsx_entries([("Data", sheet)], shared_strings=shared_strings))


@pytest.fixture(scope="module")
def books(tmp_path_factory):
    """Two small files that take far more memory loaded: 1,500,000 numbers, whose table of cells grows
    past the limit; 2,000,000 cells all naming one shared string of 200 bytes."""
    folder = tmp_path_factory.mktemp("memory")
    numbers = (
        f'<row r="{r}">' + "".join(f'<c r="{col}{r}"><v>{r}</v></c>' for col in "ABCDEFGHIJ") + "</row>"
        for r in range(1, 150_001)
    )
    texts = (
        f'<row r="{r}">' + "".join(f'<c r="{col}{r}" t="s"><v>0</v></c>' for col in "ABCDEFGHIJ") + "</row>"
        for r in range(1, 200_001)
    )
    return {
        "numbers": (book_of_rows(folder / "numbers.xlsx", numbers), "vm.get_cell(150000, 10) == 150000"),
        "texts": (book_of_rows(folder / "texts.xlsx", texts, ["<t>" + "x" * 200 + "</t>"]),
                  'vm.get_cell(200000, 10) == "x" * 200'),
    }


@pytest.mark.parametrize("kind", ["numbers", "texts"])
def test_loading(books, kind):
    book, check = books[kind]
    assert run_child(
        f"""
        limit(64 * MB)
        out_of_memory(lambda: vantrel.load_workbook(book))
        vm = vantrel.load_workbook(book)
        print({check})
        """,
        book=book,
    ) == ["MemoryError", "True"]


def test_saving_leaves_the_workbook_whole(tmp_path):
    assert run_child(
        """
        vm = vantrel.Vm()
        vm.set_range("A1:E100000", [[r, f"text {r}", r * 0.5, r % 2 == 0, "same"] for r in range(100000)])
        limit(16 * MB)
        out_of_memory(lambda: vm.save_workbook(target))
        vm.save_workbook(target)
        back = vantrel.load_workbook(target)
        print(back.get_sheet("sheet1") == vm.get_sheet("sheet1"))
        """,
        target=tmp_path / "saved.xlsx",
    ) == ["MemoryError", "True"]


def test_a_macro_run():
    assert run_child(
        """
        vm = vantrel.Vm()
        grow = 'Sub Grow()\\nDim s As String\\ns = "abcdefgh"\\nDo\\ns = s & s\\nLoop\\nEnd Sub'
        limit(64 * MB)
        out_of_memory(lambda: vm.run(grow, "Grow"))
        vm.run('Sub Main()\\nRange("A1").Value = "after"\\nEnd Sub', "Main")
        print(vm.get_cell(1, 1))
        """
    ) == ["MemoryError", "after"]


def test_recalculating():
    assert run_child(
        """
        vm = vantrel.Vm()
        vm.set_cell(1, 1, 3)
        vm.set_cell_formula(1, 2, "=SUM(SEQUENCE(A1))")
        vm.set_cell(1, 1, 1000000)
        limit(8 * MB)
        out_of_memory(vm.recalculate)
        vm.set_cell(1, 1, 4)
        vm.recalculate()
        print(vm.get_cell(1, 2))
        """
    ) == ["MemoryError", "10"]


def test_a_stream_writer_that_runs_out_leaves_no_file(tmp_path):
    """Rows keep coming after memory ran out: the append or the close that meets it raises MemoryError, which
    ends the stream, on the caller's side or the writer thread's: the file begun beside the target is gone, and
    the close after it writes nothing."""
    assert run_child(
        """
        import os
        writer = vantrel.create_stream(target)
        written = 0
        def write():
            global written
            for r in range(300000):
                writer.append([r, f"row {r}", r * 1.5])
                written += 1
            writer.close()
        limit(4 * MB)
        out_of_memory(write)
        print(os.listdir(os.path.dirname(target)) == [], 0 < written < 300000)
        writer.close()
        print(os.listdir(os.path.dirname(target)) == [])
        with vantrel.create_stream(target) as writer:
            writer.append([1, "row"])
        print(vantrel.load_workbook(target).get_cell(1, 2))
        """,
        target=tmp_path / "streamed.xlsx",
    ) == ["MemoryError", "True", "True", "True", "row"]


def test_a_stream_reader(tmp_path):
    """The worker thread runs out of memory reading the shared strings; the reader raises MemoryError."""
    path = tmp_path / "strings.xlsx"
    strings = ["<t>" + "y" * 1000 + f"{i}</t>" for i in range(100_000)]
    sheet = f'<worksheet xmlns="{MAIN_NS}"><sheetData><row r="1"><c r="A1" t="s"><v>5</v></c></row></sheetData></worksheet>'
    write_zip(path, xlsx_entries([("Data", sheet)], shared_strings=strings))
    assert run_child(
        """
        limit(48 * MB)
        out_of_memory(lambda: list(vantrel.open_stream(book)))
        print(list(vantrel.open_stream(book))[0][0] == "y" * 1000 + "5")
        """,
        book=path,
    ) == ["MemoryError", "True"]


# The acceptance form: a 40-sheet workbook of about 2.4 million cells loaded, and a stream written, in fresh
# processes limited to a fixed address space, many times over. Memory runs out at a different step each
# time (a worker thread starting, a part inflating, a cell table growing); every run must end in MemoryError
# or in the whole result, never in an abort.
ACCEPTANCE_LIMITS_MIB = [200, 350, 400]
ACCEPTANCE_RUNS = 20
FORTY_SHEETS = 40
ROWS_PER_SHEET = 6_000
COLS = "ABCDEFGHIJ"


@pytest.fixture(scope="session")
def forty_sheets(tmp_path_factory):
    def sheet(number):
        rows = []
        for r in range(1, ROWS_PER_SHEET + 1):
            cells = "".join(
                f'<c r="{col}{r}" t="s"><v>{(r + i) % 50}</v></c>' if i % 3 == 2 else f'<c r="{col}{r}"><v>{r * 10 + i}</v></c>'
                for i, col in enumerate(COLS)
            )
            rows.append(f'<row r="{r}">{cells}</row>')
        return f'<worksheet xmlns="{MAIN_NS}"><sheetData>{"".join(rows)}</sheetData></worksheet>'

    path = tmp_path_factory.mktemp("forty") / "forty.xlsx"
    strings = [f"<t>text {i}</t>" for i in range(50)]
    return write_zip(path, xlsx_entries([(f"S{n}", sheet(n)) for n in range(1, FORTY_SHEETS + 1)], shared_strings=strings))


def run_limited(script, limit_mib, runs):
    """Runs the script in `runs` fresh interpreters, a few at a time, each limited to `limit_mib` MiB of address
    space from its first line; returns (return code, output, error output) of each."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(vantrel.__file__), env.get("PYTHONPATH", "")])
    source = (
        "import resource\n"
        f"resource.setrlimit(resource.RLIMIT_AS, ({limit_mib} << 20, resource.RLIM_INFINITY))\n"
        + textwrap.dedent(script)
    )
    results = []
    at_once = max(1, min(4, (os.cpu_count() or 1) // 2))
    for first in range(0, runs, at_once):
        children = [
            subprocess.Popen([sys.executable, "-c", source], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for _ in range(min(at_once, runs - first))
        ]
        for child in children:
            out, err = child.communicate(timeout=600)
            results.append((child.returncode, out.split(), err))
    return results


def assert_memory_error_or_whole(results, whole):
    for code, out, err in results:
        assert code == 0, err
        assert out in (["MemoryError"], whole), (out, err)


@pytest.mark.parametrize("limit_mib", ACCEPTANCE_LIMITS_MIB)
def test_loading_forty_sheets_under_a_fixed_limit(forty_sheets, limit_mib):
    script = f"""
        import vantrel
        try:
            vm = vantrel.load_workbook({str(forty_sheets)!r}, sheet="S40")
        except MemoryError:
            print("MemoryError")
        else:
            print(vm.get_cell({ROWS_PER_SHEET}, 10), vm.get_cell({ROWS_PER_SHEET}, 3), len(vm.sheet_names()))
        """
    whole = f"{ROWS_PER_SHEET * 10 + 9} text {(ROWS_PER_SHEET + 2) % 50} {FORTY_SHEETS}".split()
    assert_memory_error_or_whole(run_limited(script, limit_mib, ACCEPTANCE_RUNS), whole)


# Where the engine starts threads under a limit: the stream writer's thread and its compressors, the threads
# that parse formulas for recalculate() and those that compress a save. A thread that meets the limit as it
# starts must end in MemoryError or leave the work to the others, never abort the process.
THREADED_LIMITS_MIB = [100, 150, 200, 250, 300]


@pytest.mark.parametrize("limit_mib", THREADED_LIMITS_MIB)
def test_streaming_out_under_a_fixed_limit(tmp_path, limit_mib):
    """A stream of 200,000 rows with a small budget: the appends and the close run while the writer thread
    and its compressors start and work; a MemoryError leaves no file, a success the whole sheet."""
    script = f"""
        import os
        import resource
        import vantrel
        folder = os.path.join({str(tmp_path)!r}, str(os.getpid()))
        os.mkdir(folder)
        target = os.path.join(folder, "out.xlsx")
        try:
            with vantrel.create_stream(target, max_pending_bytes=1 << 20) as out:
                for r in range(1, 200_001):
                    out.append([r, f"row {{r}}", r * 0.5])
        except MemoryError:
            print("MemoryError" if not os.listdir(folder) else "left a file")
        else:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            last = None
            for last in vantrel.open_stream(target):
                pass
            print(last[0], last[1])
        """
    assert_memory_error_or_whole(run_limited(script, limit_mib, ACCEPTANCE_RUNS), ["200000", "row", "200000"])


@pytest.mark.parametrize("limit_mib", THREADED_LIMITS_MIB)
def test_recalculating_and_saving_under_a_fixed_limit(tmp_path, limit_mib):
    """60,000 formulas no two alike (so recalculate() parses them on several threads), recalculated, then
    saved in pieces compressed on several threads; the save that fails leaves no file."""
    script = f"""
        import os
        import resource
        import vantrel
        target = os.path.join({str(tmp_path)!r}, f"{{os.getpid()}}.xlsx")
        try:
            vm = vantrel.Vm()
            vm.set_range("A1:A60000", [[r] for r in range(1, 60_001)])
            vm.set_cell_formula_batch({{(r, 2): f"=A{{r}}*2+{{r}}" for r in range(1, 60_001)}})
            vm.set_cell(1, 1, 5)
            vm.recalculate()
            vm.save_workbook(target)
        except MemoryError:
            print("MemoryError" if not os.path.exists(target) else "left a file")
        else:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            back = vantrel.load_workbook(target)
            print(back.get_cell(1, 2), back.get_cell(60_000, 2))
        """
    assert_memory_error_or_whole(run_limited(script, limit_mib, ACCEPTANCE_RUNS), ["11", "180000"])
