"""Every workbook a test leaves in its tmp_path must open in openpyxl: a save that succeeds but writes a file
other programs refuse is lost data.

Files no save of vantrel could have written are passed over: archives without [Content_Types].xml, which
every package vantrel writes holds, and files vantrel's own load refuses, which a test made broken on
purpose. A test whose saves carry parts of a broken source it made says so with the `foreign_files` mark.
Files over a few megabytes are passed over to keep the suite fast."""
import warnings
import zipfile

import openpyxl
import pytest

import vantrel

LARGEST_CHECKED = 4 << 20


def pytest_configure(config):
    config.addinivalue_line("markers", "foreign_files: the test's workbooks need not open in openpyxl")


def written_by_hand(path):
    try:
        with zipfile.ZipFile(path) as package:
            return "[Content_Types].xml" not in package.namelist()
    except (OSError, zipfile.BadZipFile):
        return True


def unreadable_by_openpyxl(path):
    if written_by_hand(path):
        return None
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            openpyxl.load_workbook(path).close()
    except Exception as error:  # noqa: BLE001 - any refusal is the finding
        try:
            vantrel.load_workbook(path)
        except Exception:  # noqa: BLE001 - a broken input made by the test itself
            return None
        return f"{path.name}: {type(error).__name__}: {error}"
    return None


@pytest.fixture(autouse=True)
def saved_workbooks_open_in_openpyxl(request):
    if "tmp_path" not in request.fixturenames or request.node.get_closest_marker("foreign_files"):
        yield
        return
    folder = request.getfixturevalue("tmp_path")  # now, so that it outlives this check
    yield
    faults = []
    for path in sorted(folder.rglob("*")):
        if path.suffix.lower() in (".xlsx", ".xlsm") and path.is_file() and path.stat().st_size <= LARGEST_CHECKED:
            if fault := unreadable_by_openpyxl(path):
                faults.append(fault)
    if faults:
        pytest.fail("saved workbooks openpyxl cannot open:\n" + "\n".join(faults), pytrace=False)
