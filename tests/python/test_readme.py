"""The README's snippets run as written, and its API list names every Vm method, so the page never goes stale."""
import pathlib
import re

import pytest

import vantrel

README = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text(encoding="utf-8")
SNIPPETS = re.findall(r"^```python\n(.*?)^```", README, re.M | re.S)


@pytest.mark.parametrize("code", SNIPPETS, ids=[f"snippet{i + 1}" for i in range(len(SNIPPETS))])
def test_snippet_runs(code, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    exec(compile(code, "README.md", "exec"), {"__name__": "readme"})


def test_the_api_list_names_every_vm_method_and_nothing_else():
    section = README.split("## The API at a glance", 1)[1].split("\n## ", 1)[0]
    listed = set(re.findall(r"`([a-z_0-9]+)\(", section))
    methods = {name for name in dir(vantrel.Vm) if not name.startswith("_")}
    functions = {name for name in vantrel.__all__ if not name[0].isupper()}
    assert methods <= listed
    assert listed <= methods | functions | {"Vm", "ExcelError", "help"}
