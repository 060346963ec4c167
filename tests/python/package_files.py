"""Spreadsheet packages written by the tests: minimal .xlsx parts and .ods content laid out by hand, and
archives whose headers declare sizes the data does not have (so limits are tested without gigabytes)."""
import zipfile

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WORKSHEET_TYPE = REL_NS + "/worksheet"


def write_zip(path, entries, compression=zipfile.ZIP_DEFLATED, declared_sizes=None):
    """Writes (name, text or bytes) entries; `declared_sizes` makes the central directory claim other
    uncompressed sizes for the named entries than the data has."""
    with zipfile.ZipFile(path, "w", compression) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name), data, compress_type=compression)
        for name, size in (declared_sizes or {}).items():
            archive.getinfo(name).file_size = size
    return str(path)


def worksheet(sheet_data="", before="", after=""):
    """A worksheet part: `before` stands ahead of sheetData (cols, sheetViews), `after` behind it
    (mergeCells and the rest)."""
    return (
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">{before}'
        f"<sheetData>{sheet_data}</sheetData>{after}</worksheet>"
    )


def xlsx_entries(sheets, shared_strings=None, styles=None, workbook_extra="", extra=()):
    """The parts of a minimal package. `sheets` holds (name, worksheet xml) or (name, worksheet xml,
    extra attributes of the sheet element); sheet i is xl/worksheets/sheet{i}.xml by relationship rId{i}."""
    sheet_elements, relationships, entries = [], [], []
    for i, sheet in enumerate(sheets, start=1):
        name, xml = sheet[0], sheet[1]
        attributes = sheet[2] if len(sheet) > 2 else ""
        sheet_elements.append(f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}" {attributes}/>')
        relationships.append(
            f'<Relationship Id="rId{i}" Type="{WORKSHEET_TYPE}" Target="worksheets/sheet{i}.xml"/>'
        )
        entries.append((f"xl/worksheets/sheet{i}.xml", xml))
    entries.append(
        (
            "xl/workbook.xml",
            f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
            f"<sheets>{''.join(sheet_elements)}</sheets>{workbook_extra}</workbook>",
        )
    )
    entries.append(
        (
            "xl/_rels/workbook.xml.rels",
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f"{''.join(relationships)}</Relationships>",
        )
    )
    if shared_strings is not None:
        items = "".join(f"<si>{item}</si>" for item in shared_strings)
        entries.append(("xl/sharedStrings.xml", f'<sst xmlns="{MAIN_NS}">{items}</sst>'))
    if styles is not None:
        entries.append(("xl/styles.xml", styles))
    entries.extend(extra)
    return entries


def write_xlsx(path, sheets, **parts):
    return write_zip(path, xlsx_entries(sheets, **parts))


def sheet_part(path, number=1):
    """The text of worksheet part `number` of a saved package."""
    with zipfile.ZipFile(path) as archive:
        return archive.read(f"xl/worksheets/sheet{number}.xml").decode()


def saved(vm, tmp_path, name="out.xlsx"):
    """Saves the Vm under tmp_path and returns the path."""
    path = str(tmp_path / name)
    vm.save_workbook(path)
    return path


OFFICE_NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
)


def ods_content(tables):
    """content.xml around the given table:table elements."""
    return (
        f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {OFFICE_NS}>'
        f"<office:body><office:spreadsheet>{tables}</office:spreadsheet></office:body>"
        "</office:document-content>"
    )


def write_ods(path, tables):
    entries = [
        ("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
        ("content.xml", ods_content(tables)),
    ]
    return write_zip(path, entries)


# The metadata part Excel writes beside dynamic-array formulas (their cm="1").
DYNAMIC_METADATA = (
    f'<metadata xmlns="{MAIN_NS}" xmlns:xda="http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray">'
    '<metadataTypes count="1"><metadataType name="XLDAPR" minSupportedVersion="120000" copy="1" pasteAll="1" '
    'pasteValues="1" merge="1" splitFirst="1" rowColShift="1" clearFormats="1" clearComments="1" assign="1" '
    'coerce="1" cellMeta="1"/></metadataTypes><futureMetadata name="XLDAPR" count="1"><bk><extLst>'
    '<ext uri="{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}"><xda:dynamicArrayProperties fDynamic="1" fCollapsed="0"/>'
    "</ext></extLst></bk></futureMetadata><cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"
    "</metadata>"
)
