"""The round-trip check: every part of a package before and after a plain load and save, compared as
canonical XML (elements in order, attributes as sets, names by namespace rather than prefix), differs only
in what the README lists under "What a plain save may change". `plain_save_losses` gives every other
difference as a line of text; conftest.py runs it over the workbooks each test leaves in its tmp_path.

What the canonical form sets aside, each an entry of that list:
- the calculation chain (xl/calcChain.xml, its relationship and content type) and the workbook's fileVersion;
- the worksheet's dimension and the spans of its rows;
- the spelling of a number (1.50 and 1.5, 1E3 and 1000) and of a boolean (true and 1), and an attribute
  written at its default (hidden="0") or left out;
- relationship ids (a relationship is its type and the part it leads to), whether a content type is
  given per part or per extension, and the own type a part gets that the source typed only as XML;
- where a cell's text is kept (shared strings or inline): a text cell is compared by its text and runs;
- a row or cell that says nothing (no value, formula, style or attribute), and a cell's or row's r where
  the element's place gives the same;
- a shared formula written as each cell's own formula, and a newer function or a LET name written with
  the prefix Excel stores it under (_xlfn., _xlpm.), the function's name in capitals;
- an ISO date cell (t="d") written as its serial number, in a date format the styles part gains.
"""
import datetime
import posixpath
import re
import zipfile
import xml.etree.ElementTree as ET

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
RELATIONSHIPS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_RELATIONSHIPS = "http://schemas.openxmlformats.org/package/2006/relationships"
CONTENT_TYPES = "http://schemas.openxmlformats.org/package/2006/content-types"
XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"

# Attributes at the value they have when left out.
DEFAULTS = {
    name: "0"
    for name in ("hidden", "customHeight", "customFormat", "collapsed", "thickTop", "thickBot", "ph", "customWidth",
                 "bestFit", "outlineLevel", "tabSelected", "applyNumberFormat", "quotePrefix")
}
DEFAULTS.update({"state": "visible", "aca": "0", "ca": "0"})
# Strict's namespaces, and the transitional ones a save writes for them.
STRICT = {
    "http://purl.oclc.org/ooxml/spreadsheetml/main": MAIN,
    "http://purl.oclc.org/ooxml/officeDocument/relationships": RELATIONSHIPS,
    "http://purl.oclc.org/ooxml/drawingml/main": "http://schemas.openxmlformats.org/drawingml/2006/main",
}
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")
# The prefixes of the newer functions and of LET and LAMBDA names, which a save writes as Excel stores them
# (the functions' names in capitals).
FUNCTION_PREFIX = re.compile(r"_xlfn\.(_xlws\.)?|_xlws\.|_xlpm\.")
CALLED_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_.]*(?=\()")
BOOLEAN_TEXT = {"true": "1", "false": "0"}
NUMBER = re.compile(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$")

# Parts a save regenerates whose text is compared through other parts, and parts a save may add.
COMPARED_THROUGH_CELLS = {"xl/sharedStrings.xml"}
DROPPED_PARTS = {"xl/calcChain.xml"}
ADDED_PARTS = {"xl/sharedStrings.xml", "xl/styles.xml", "[Content_Types].xml", "_rels/.rels"}
# Relationships a save adds when the source's workbook lacked them.
ADDED_RELATIONSHIPS = ("/sharedStrings", "/styles")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def transitional(text):
    for strict, ours in STRICT.items():
        text = text.replace(strict, ours)
    return text


def decoded(text):
    """A cell text with its _xHHHH_ escapes read, as every reader reads them."""
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text) if text else text


def namespace(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def spelled(value):
    """A value as compared: numbers by what they are, booleans as 1 and 0."""
    if value in BOOLEAN_TEXT:
        return BOOLEAN_TEXT[value]
    if NUMBER.match(value):
        number = float(value)
        return repr(int(number)) if number.is_integer() and abs(number) < 2**53 else repr(number)
    return value


def attributes_of(element, resolve_id):
    out = {}
    for name, value in element.attrib.items():
        name = transitional(name)
        if name == XML_SPACE:
            continue
        if namespace(name) == RELATIONSHIPS:
            value = resolve_id(value)
        value = spelled(value)
        if not namespace(name) and DEFAULTS.get(name) == value:
            continue
        out[name] = value
    return out


class Canonical:
    """An element as compared: its name, attributes, its text when it has no children, and its children."""

    __slots__ = ("tag", "attrs", "text", "children")

    def __init__(self, tag, attrs, text, children):
        self.tag, self.attrs, self.text, self.children = tag, attrs, text, children

    def key(self):
        return (self.tag, tuple(sorted(self.attrs.items())), self.text, tuple(c.key() for c in self.children))


OPENING_VIEW = Canonical(
    f"{{{MAIN}}}sheetViews", {}, None, [Canonical(f"{{{MAIN}}}sheetView", {"tabSelected": "1", "workbookViewId": "0"}, "", [])]
)


def canonical(element, resolve_id):
    children = [canonical(child, resolve_id) for child in element]
    text = None
    if not children:
        text = element.text or ""
        if local(element.tag) not in ("t", "v", "f") and not text.strip():
            text = ""
        if local(element.tag) == "t":
            text = decoded(text)
    return Canonical(transitional(element.tag), attributes_of(element, resolve_id), text, children)


def parse(data):
    try:
        return ET.fromstring(data)
    except ET.ParseError:
        return None


# --- the package: parts, relationships, content types ---------------------------------------------------------


def rels_part_of(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def resolve_target(part, target):
    if target.startswith("/"):
        return target[1:]
    return posixpath.normpath(posixpath.join(posixpath.dirname(part), target))


def relationships(parts, part):
    """{id: (type, target part or external target, mode)} of a part's relationships."""
    root = parse(parts.get(rels_part_of(part), b""))
    out = {}
    if root is None:
        return out
    for rel in root:
        mode = rel.get("TargetMode", "Internal")
        target = rel.get("Target", "")
        kind = transitional(rel.get("Type", ""))
        out[rel.get("Id")] = (kind, target if mode == "External" else resolve_target(part, target), mode)
    return out


def content_types(parts):
    root = parse(parts.get("[Content_Types].xml", b""))
    defaults, overrides = {}, {}
    if root is not None:
        for item in root:
            if local(item.tag) == "Default":
                defaults[item.get("Extension", "").lower()] = item.get("ContentType")
            elif local(item.tag) == "Override":
                overrides[item.get("PartName", "").lstrip("/").lower()] = item.get("ContentType")
    return lambda part: overrides.get(part.lower(), defaults.get(part.rsplit(".", 1)[-1].lower()))


def read_package(path):
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist() if not name.endswith("/")}


# --- worksheets --------------------------------------------------------------------------------------------------


def cell_ref(col, row):
    letters = ""
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(65 + rest) + letters
    return f"{letters}{row}"


def column_of(ref):
    col = 0
    for ch in ref:
        if not ch.isalpha():
            break
        col = col * 26 + ord(ch.upper()) - 64
    return col


def iso_serial(text):
    """The serial number an ISO date or date and time stands for, as a cell holds it; the text when it is none."""
    text = (text or "").strip().rstrip("Z")
    try:
        moment = datetime.datetime.fromisoformat(text)
    except ValueError:
        try:
            time = datetime.time.fromisoformat(text.lstrip("T"))
        except ValueError:
            return text
        return spelled(repr((time.hour * 3600 + time.minute * 60 + time.second + time.microsecond / 1e6) / 86400))
    day = moment.date()
    serial = (day - datetime.date(1899, 12, 30 if day >= datetime.date(1900, 3, 1) else 31)).days
    seconds = moment.hour * 3600 + moment.minute * 60 + moment.second + moment.microsecond / 1e6
    return spelled(repr(serial + seconds / 86400))


def formula_text(text):
    """A formula as compared: without the prefixes Excel stores, the names it calls in capitals (outside texts)."""
    pieces = re.split(r'("(?:[^"]|"")*")', FUNCTION_PREFIX.sub("", text or ""))
    return "".join(p if p.startswith('"') else CALLED_NAME.sub(lambda m: m.group(0).upper(), p) for p in pieces)


def row_of(ref):
    digits = ref[len(ref.rstrip("0123456789")):]
    return int(digits) if digits else 0


class SheetCells:
    """The rows' attributes and the cells of a worksheet, keyed by their places, in the canonical form."""

    def __init__(self, sheet_data, strings, shared_cells, iso_dates):
        self.rows, self.cells = {}, {}
        row_number = 0
        for row in sheet_data:
            row_number = int(row.attrs.get("r", row_number + 1))
            attrs = {k: v for k, v in row.attrs.items() if k not in ("r", "spans")}
            if attrs:
                self.rows[row_number] = attrs
            col, cell_row = 0, row_number
            for cell in row.children:
                # A cell without a reference is the column after the cell before it, in that cell's row.
                ref = cell.attrs.get("r", "").upper()
                if ref:
                    col, cell_row = column_of(ref), row_of(ref)
                else:
                    col += 1
                key = cell_ref(col, cell_row)
                canonical_cell = self.cell(cell, key, strings, shared_cells, iso_dates)
                if canonical_cell != ((), ()):
                    self.cells[key] = canonical_cell

    @staticmethod
    def cell(cell, key, strings, shared_cells, iso_dates):
        attrs = {k: v for k, v in cell.attrs.items() if k != "r"}
        kind = attrs.pop("t", "n")
        if kind == "d":
            iso_dates.add(key)
        if attrs.get("s") == "0" or key in iso_dates:
            # An ISO date becomes its serial number in a date format.
            attrs.pop("s", None)
        parts = []
        has_formula = any(local(child.tag) == "f" for child in cell.children)
        for child in cell.children:
            name = local(child.tag)
            if name == "v":
                if kind == "s":
                    index = int(float(child.text)) if NUMBER.match(child.text or "") else -1
                    parts.append(("text", strings[index] if 0 <= index < len(strings) else None))
                elif kind == "str" and not has_formula:
                    # A text value kept in the cell is a text cell however it is stored.
                    t = Canonical(child.tag[: -1] + "t", {}, decoded(child.text), [])
                    parts.append(("text", Canonical(child.tag[: -1] + "is", {}, None, [t]).key()))
                elif kind in ("str", "e"):
                    parts.append(("value", kind, decoded(child.text)))
                elif kind == "d":
                    parts.append(("value", "n", iso_serial(child.text)))
                elif child.text:
                    # An empty value of a number or boolean is no value.
                    parts.append(("value", kind, spelled(child.text)))
            elif name == "is":
                parts.append(("text", child.key()))
            elif name == "f":
                f_attrs = dict(child.attrs)
                if f_attrs.get("t") == "shared" or key in shared_cells:
                    shared_cells.add(key)
                    parts.append(("formula", "a shared formula"))
                else:
                    parts.append(("formula", tuple(sorted(f_attrs.items())), formula_text(child.text)))
            else:
                parts.append(("other", child.key()))
        # A text result without a value reads as the empty text.
        if kind == "str" and not any(p[0] == "value" for p in parts) and any(p[0] == "formula" for p in parts):
            parts.append(("value", "str", ""))
        return tuple(sorted(attrs.items())), tuple(sorted(parts, key=repr))


def shared_strings(parts, resolve):
    root = parse(parts.get("xl/sharedStrings.xml", b""))
    if root is None:
        return []
    items = []
    for item in root:
        # An item compares as the inline text that says the same: <is> in the item's namespace.
        tag = transitional(item.tag)[: -len(local(item.tag))] + "is"
        items.append(Canonical(tag, {}, None, canonical(item, resolve).children).key())
    return items


# --- comparing -----------------------------------------------------------------------------------------------


def compare(before, after, path, out):
    if before.tag != after.tag:
        out.append(f"{path}: <{local(before.tag)}> became <{local(after.tag)}>")
        return
    for name in sorted(set(before.attrs) | set(after.attrs)):
        # The tab the workbook opens at is marked selected: a save may add the mark.
        if name == "tabSelected" and name not in before.attrs:
            continue
        if before.attrs.get(name) != after.attrs.get(name):
            out.append(f"{path}: @{local(name)} {before.attrs.get(name)!r} became {after.attrs.get(name)!r}")
    if before.text != after.text:
        out.append(f"{path}: text {before.text!r} became {after.text!r}")
    compare_children(before.children, after.children, path, out)


def compare_children(before, after, path, out):
    # Children are matched in order within each name, so that one child more or less is reported once.
    names = []
    for child in before + after:
        if child.tag not in names:
            names.append(child.tag)
    for tag in names:
        a = [c for c in before if c.tag == tag]
        b = [c for c in after if c.tag == tag]
        for i in range(max(len(a), len(b))):
            where = f"{path}/{local(tag)}" + (f"[{i + 1}]" if max(len(a), len(b)) > 1 else "")
            if i >= len(a):
                # The view that marks the tab the workbook opens at as selected.
                if local(tag) != "sheetViews" or b[i].key() != OPENING_VIEW.key():
                    out.append(f"{where}: added")
            elif i >= len(b):
                out.append(f"{where}: dropped")
            else:
                compare(a[i], b[i], where, out)
    order_a = [c.tag for c in before]
    order_b = [c.tag for c in after]
    if sorted(order_a) == sorted(order_b) and order_a != order_b:
        out.append(f"{path}: children reordered")


def compare_sheets(name, before, after, strings_before, strings_after, out, iso_dates):
    shared = set()
    strip = lambda root: [c for c in root.children if local(c.tag) != "dimension"]
    data_before = next((c for c in before.children if local(c.tag) == "sheetData"), None)
    data_after = next((c for c in after.children if local(c.tag) == "sheetData"), None)
    # Cells of a shared formula compare by having a formula; so do their places after the save.
    cells_before = SheetCells(data_before.children if data_before else [], strings_before, shared, iso_dates)
    cells_after = SheetCells(data_after.children if data_after else [], strings_after, shared, iso_dates)
    for row in sorted(set(cells_before.rows) | set(cells_after.rows)):
        if cells_before.rows.get(row) != cells_after.rows.get(row):
            out.append(f"{name}: row {row}: attributes {cells_before.rows.get(row)} became {cells_after.rows.get(row)}")
    for ref in sorted(set(cells_before.cells) | set(cells_after.cells), key=lambda r: (row_of(r), column_of(r))):
        if cells_before.cells.get(ref) != cells_after.cells.get(ref):
            out.append(f"{name}: cell {ref}: {cells_before.cells.get(ref)} became {cells_after.cells.get(ref)}")
    others = lambda root: Canonical(root.tag, root.attrs, None, [c for c in strip(root) if local(c.tag) != "sheetData"])
    compare(others(before), others(after), name, out)


def plain_save_losses(path, saved_path):
    """Loads `path` with vantrel, saves it to `saved_path` and gives the differences the README does not
    list, one line each; None when vantrel refuses to load or save the file."""
    import vantrel

    try:
        vantrel.load_workbook(str(path)).save_workbook(str(saved_path))
    except Exception:  # noqa: BLE001 - a file a test made broken on purpose, which other tests cover
        return None
    return package_losses(read_package(path), read_package(saved_path))


def main_parts(parts):
    """The workbook part and its styles part, where the package's relationships put them."""
    workbook = next((rel[1] for rel in relationships(parts, "").values() if rel[0].endswith("/officeDocument")), None)
    styles = None
    if workbook:
        styles = next((rel[1] for rel in relationships(parts, workbook).values() if rel[0].endswith("/styles")), None)
    return workbook, styles


def renamed(parts, names):
    """The parts with the workbook and styles parts (and the workbook's relationships) under `names`, every
    relationship's target written as the absolute name of the part it leads to."""
    moves = {old: new for old, new in zip(main_parts(parts), names) if old and new and old != new}
    if not moves:
        return parts
    for old, new in list(moves.items()):
        if rels_part_of(old) in parts:
            moves[rels_part_of(old)] = rels_part_of(new)
    out = {}
    for name, data in parts.items():
        if name.endswith(".rels") and parse(data) is not None:
            owner_rels = name
            owner = posixpath.join(posixpath.dirname(posixpath.dirname(owner_rels)), posixpath.basename(owner_rels)[:-5])
            root = parse(data)
            for rel in root:
                if rel.get("TargetMode") != "External":
                    target = resolve_target(owner, rel.get("Target", ""))
                    rel.set("Target", "/" + moves.get(target, target))
            data = ET.tostring(root)
        out[moves.get(name, name)] = data
    return out


def package_losses(before, after):
    """The differences of two packages, given as {part name: bytes}, that the README does not list."""
    out = []
    # A workbook or styles part under another name is written under its usual one.
    before = renamed(before, main_parts(after))
    # A part may be written in other letters (as its relationship spells it): part names have no case.
    spelled = {name.lower(): name for name in after}
    before = {spelled.get(name.lower(), name): data for name, data in before.items()}
    type_before, type_after = content_types(before), content_types(after)
    for part in sorted(set(before) - set(after) - DROPPED_PARTS):
        out.append(f"{part}: dropped")
    for part in sorted(set(after) - set(before) - ADDED_PARTS):
        out.append(f"{part}: added")
    strings = {}
    for parts in (before, after):
        strings[id(parts)] = shared_strings(parts, id_resolver(parts, "xl/sharedStrings.xml"))
    iso_dates = set()  # the places of ISO date cells, of every sheet
    styles = main_parts(after)[1]
    # Worksheets first: their ISO dates tell whether the styles part may gain date formats.
    order = sorted(set(before) & set(after), key=lambda name: (name == styles, name))
    for part in order:
        if part == "[Content_Types].xml" or part in COMPARED_THROUGH_CELLS:
            continue
        # A part the source typed only by the xml default gets its own type.
        if type_before(part) not in (type_after(part), None, "application/xml"):
            out.append(f"{part}: content type {type_before(part)} became {type_after(part)}")
        if part.endswith(".rels"):
            compare_relationships(part, before, after, out)
            continue
        a, b = parse(before[part]), parse(after[part])
        if a is None or b is None:
            if before[part] != after[part]:
                out.append(f"{part}: bytes differ")
            continue
        ca = canonical(a, id_resolver(before, part))
        cb = canonical(b, id_resolver(after, part))
        if local(a.tag) == "worksheet":
            sheet_dates = set()
            compare_sheets(part, ca, cb, strings[id(before)], strings[id(after)], out, sheet_dates)
            iso_dates |= sheet_dates
        elif part == styles and iso_dates:
            # The date formats ISO dates take are new cell formats after the others.
            found = []
            compare(ca, cb, part, found)
            out.extend(line for line in found if not re.search(r"/cellXfs(: @count|/xf\[\d+\]: added)", line))
        elif local(a.tag) == "workbook":
            drop = lambda root: Canonical(root.tag, root.attrs, None,
                                          [c for c in root.children if local(c.tag) != "fileVersion"])
            compare(drop(ca), drop(cb), part, out)
        else:
            compare(ca, cb, part, out)
    return out


def id_resolver(parts, part):
    rels = relationships(parts, part)
    return lambda rid: repr(rels.get(rid, ("unresolved", rid)))


def compare_relationships(part, before, after, out):
    owner = part.replace("_rels/", "")[: -len(".rels")]
    a = sorted(rel for rel in relationships(before, owner).values() if not rel[1].endswith("calcChain.xml"))
    kinds = {rel[0] for rel in a}
    b = sorted(rel for rel in relationships(after, owner).values()
               if rel[0] in kinds or not rel[0].endswith(ADDED_RELATIONSHIPS))
    if a != b:
        out.append(f"{part}: relationships {sorted(set(a) - set(b))} became {sorted(set(b) - set(a))}")
