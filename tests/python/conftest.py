"""Every workbook a test leaves in its tmp_path must open in openpyxl: a save that succeeds but writes a file
other programs refuse is lost data.

Files no save of vantrel could have written are passed over: archives without [Content_Types].xml, which
every package vantrel writes holds, and files vantrel's own load refuses, which a test made broken on
purpose. A test whose saves carry parts of a broken source it made says so with the `foreign_files` mark.
Files over a few megabytes are passed over to keep the suite fast."""
import os
import tempfile
import warnings
import zipfile

import openpyxl
import pytest

import vantrel
from round_trip import plain_save_losses

LARGEST_CHECKED = 4 << 20


def pytest_configure(config):
    config.addinivalue_line("markers", "foreign_files: the test's workbooks need not open in openpyxl")
    config.addinivalue_line(
        "markers", "save_changes(reason): the test's workbooks hold on purpose what a plain save changes"
    )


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


def workbooks_left(folder):
    """The packages in the folder, built by hand or saved, within the size checked."""
    for path in sorted(folder.rglob("*")):
        if path.suffix.lower() in (".xlsx", ".xlsm") and path.is_file() and path.stat().st_size <= LARGEST_CHECKED:
            if zipfile.is_zipfile(path):
                yield path


@pytest.fixture(autouse=True)
def plain_saves_keep_every_part(request):
    """Every workbook a test leaves in its tmp_path loads and saves again with its parts as they were, but
    for what the README lists (round_trip.py)."""
    if "tmp_path" not in request.fixturenames or request.node.get_closest_marker("save_changes"):
        yield
        return
    folder = request.getfixturevalue("tmp_path")
    yield
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        for path in workbooks_left(folder):
            losses = plain_save_losses(path, os.path.join(scratch, "again" + path.suffix))
            if losses:
                faults.append(f"{path.name}:\n  " + "\n  ".join(losses[:20]))
    if not faults:
        return
    log = os.environ.get("ROUND_TRIP_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(f"== {request.node.nodeid}\n" + "\n".join(faults) + "\n")
        return
    pytest.fail("a plain load and save changed more than the README lists:\n" + "\n".join(faults), pytrace=False)
