"""Small workbooks that cost a careless reader far more than their size, one function per file.
Each writes the package to `path` and returns the figures file-info must report for it."""
import zipfile

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."


def _write(path, workbook_sheets, relationships, parts):
    """A package whose workbook lists `workbook_sheets` (name, relationship id) and whose workbook
    relationships are `relationships` (id, target); `parts` maps part names to their XML."""
    types = (f'<?xml version="1.0" encoding="UTF-8"?>'
             f'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             f'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             f'<Default Extension="xml" ContentType="application/xml"/>'
             f'<Override PartName="/xl/workbook.xml" ContentType="{CT}sheet.main+xml"/>'
             + "".join(f'<Override PartName="/xl/{name[3:]}" ContentType="{CT}worksheet+xml"/>'
                       for name in parts if name.startswith("xl/worksheets/"))
             + "</Types>")
    root_rels = (f'<Relationships xmlns="{PKG_REL_NS}"><Relationship Id="rId1" '
                 f'Type="{REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    workbook = (f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheets>'
                + "".join(f'<sheet name="{name}" sheetId="{i}" r:id="{rid}"/>'
                          for i, (name, rid) in enumerate(workbook_sheets, 1))
                + "</sheets></workbook>")
    workbook_rels = (f'<Relationships xmlns="{PKG_REL_NS}">'
                     + "".join(f'<Relationship Id="{rid}" Type="{REL_NS}/worksheet" Target="{target}"/>'
                               for rid, target in relationships)
                     + "</Relationships>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", root_rels)
        z.writestr("xl/workbook.xml", workbook)
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels)
        for name, xml in parts.items():
            z.writestr(name, xml)


def _worksheet(rows_xml):
    return f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN_NS}"><sheetData>{rows_xml}</sheetData></worksheet>'


def wide_sparse_sheet(path, rows=20_000):
    """One sheet whose every row holds one number, in the last column (XFD): about 100 KB on disk,
    while the rows padded out to that column take gigabytes."""
    cells = "".join(f'<row r="{r}"><c r="XFD{r}"><v>{r}</v></c></row>' for r in range(1, rows + 1))
    _write(path, [("Sheet1", "rId1")], [("rId1", "worksheets/sheet1.xml")],
           {"xl/worksheets/sheet1.xml": _worksheet(cells)})
    return {"sheet_count": 1, "row_count": rows, "col_count": 16384}


def shared_sheet_part(path, sheets=100_000, rows=3_800):
    """Many sheet entries, each with a relationship of its own, all leading to one worksheet part
    of about 500 KB: each entry read again costs minutes."""
    cells = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}" t="inlineStr"><is><t>text {r}</t></is></c>'
                    f'<c r="C{r}"><v>{r * 0.5}</v></c></row>' for r in range(1, rows + 1))
    _write(path, [(f"S{i}", f"rId{i}") for i in range(1, sheets + 1)],
           [(f"rId{i}", "worksheets/sheet1.xml") for i in range(1, sheets + 1)],
           {"xl/worksheets/sheet1.xml": _worksheet(cells)})
    return {"sheet_count": sheets, "row_count": rows, "col_count": 3}
