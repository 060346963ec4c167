"""Times LibreOffice Calc on one workbook inside one soffice process: the file loaded hidden, then
calculateAll(). Run by the benchmarks with the system Python, whose `uno` module talks to soffice; start-up
is not counted. Prints {"load_s": ..., "calc_s": ..., "cells": {"B2": value, ...}} as JSON.

usage: python3 bench/peers/libreoffice_calc.py WORKBOOK CELL...
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(pipe, deadline):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    while True:
        try:
            return resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
        except Exception:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def main():
    path, cells = os.path.abspath(sys.argv[1]), sys.argv[2:]
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    with tempfile.TemporaryDirectory() as profile:
        pipe = f"vantrel_bench_{os.getpid()}"
        office = subprocess.Popen(
            [soffice, "--headless", "--invisible", "--norestore", "--nologo", f"-env:UserInstallation=file://{profile}",
             f"--accept=pipe,name={pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            context = connect(pipe, time.monotonic() + 120)
            desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
            start = time.perf_counter()
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
            loaded = time.perf_counter()
            doc.calculateAll()
            done = time.perf_counter()
            sheet = doc.Sheets.getByIndex(0)
            values = {}
            for cell in cells:
                c = sheet.getCellRangeByName(cell)
                values[cell] = c.getString() if c.getType().value == "TEXT" else c.getValue()
            doc.close(True)
            print(json.dumps({"load_s": loaded - start, "calc_s": done - loaded, "cells": values}))
        finally:
            try:
                desktop.terminate()
            except Exception:
                pass
            try:
                office.wait(timeout=30)
            except subprocess.TimeoutExpired:
                office.kill()


if __name__ == "__main__":
    main()
