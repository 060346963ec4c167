"""The README's snippets run as written, and its API list names every Vm method, so the page never goes stale."""
import io
import pathlib
import re
import sys
import textwrap
import tokenize

import pytest

import vantrel

README = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text(encoding="utf-8")
SNIPPETS = re.findall(r"^```python\n(.*?)^```", README, re.M | re.S)


def stated_outputs(code):
    """{line: what its comment says the line prints} for every print: the comment up to a remark set off
    by two spaces and a parenthesis ("# #DIV/0!  (an ExcelError value, not an exception)")."""
    stated = {}
    for token in tokenize.generate_tokens(io.StringIO(code).readline):
        line = token.line.lstrip()
        if token.type == tokenize.COMMENT and line.startswith("print("):
            stated[token.start[0]] = token.string[1:].strip().split("  (")[0]
    return stated


@pytest.mark.parametrize("code", SNIPPETS, ids=[f"snippet{i + 1}" for i in range(len(SNIPPETS))])
def test_snippet_prints_what_its_comments_say(code, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    printed = {}

    def record(*values):
        printed[sys._getframe(1).f_lineno] = " ".join(str(value) for value in values)

    exec(compile(code, "README.md", "exec"), {"__name__": "readme", "print": record})
    assert printed == stated_outputs(code)


def test_the_api_list_names_every_vm_method_and_nothing_else():
    section = README.split("## The API at a glance", 1)[1].split("\n## ", 1)[0]
    listed = set(re.findall(r"`([a-z_0-9]+)\(", section))
    methods = {name for name in dir(vantrel.Vm) if not name.startswith("_")}
    functions = {name for name in vantrel.__all__ if not name[0].isupper()}
    assert methods <= listed
    assert listed <= methods | functions | {"Vm", "ExcelError", "help"}


# The VBA subset: its example macro leaves the cells the README says, and each construct it lists as
# left out fails with an error that names it.
VBA_SUBSET = README.split("- **The VBA subset.**", 1)[1].split("\n- **", 1)[0]
VBA_EXAMPLE = textwrap.dedent(re.search(r"```vba\n(.*?)```", VBA_SUBSET, re.S).group(1))
LEFT_OUT = re.findall(r"^  - (.*?): `([^`]*)`$", VBA_SUBSET.split("Left out", 1)[1].split("```", 1)[0].replace(
    "\n    ", " "), re.M)


def test_the_vba_example_leaves_the_cells_the_readme_names():
    cells = {
        (1, 1): 10, (2, 1): 20, (3, 1): 30, (4, 1): 40, (5, 1): 1000,
        (1, 2): "1", (2, 2): "2", (3, 2): 4, (4, 2): "4", (5, 3): 1100, (1, 4): 1100, (2, 4): "5 $A$5",
        (1, 5): 1, (2, 5): 2, (1, 6): 2, (2, 6): 4, (1, 7): 4, (2, 7): 3,
    }
    vm = vantrel.Vm()
    vm.run(VBA_EXAMPLE, "Report")
    assert vm.cells() == cells
    assert vantrel.run_macro(VBA_EXAMPLE, "Report") == cells


@pytest.mark.parametrize("names, example", LEFT_OUT, ids=[names for names, _ in LEFT_OUT])
def test_each_construct_the_vba_subset_leaves_out_fails_naming_it(names, example):
    module = f"{example}\nEnd Function\n" if example.startswith("Function") else ""
    source = module + f"Sub Main()\n{'' if module else example}\nEnd Sub\n"
    with pytest.raises((SyntaxError, RuntimeError)) as failure:
        vantrel.Vm().run(source, "Main")
    named = [name.lower() for name in re.findall(r"`([^`]+)`", names)]
    assert any(name in str(failure.value).lower() for name in named), (names, str(failure.value))


def test_variables_need_no_declaration_but_option_explicit_asks_for_it():
    vm = vantrel.Vm()
    vm.run("Sub Main()\nn = n + 1\nRange(\"A1\").Value = n\nEnd Sub\n", "Main")
    assert vm.cells() == {(1, 1): 1}
    with pytest.raises(RuntimeError, match="^Variable not defined: 'n'$"):
        vantrel.Vm().run("Option Explicit\nSub Main()\nn = n + 1\nEnd Sub\n", "Main")
