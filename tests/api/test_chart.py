"""POST /api/v1/chart against the real binary: the parts it writes, where the chart sits, and its failures."""
import concurrent.futures
import io
import json
import os
import posixpath
import shutil
import subprocess
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
import pytest

from conftest import CORPUS, INDEPENDENT_READERS

NS = {
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "pr": "http://schemas.openxmlformats.org/package/2006/relationships",
    "ct": "http://schemas.openxmlformats.org/package/2006/content-types",
    "s": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
}
REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CHART_CT = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"
DRAWING_CT = "application/vnd.openxmlformats-officedocument.drawing+xml"
EMU = 9525


def local(tag):
    return tag.rsplit("}", 1)[-1]


def children(node):
    return [local(child.tag) for child in node]


def post_chart(server, body):
    reply = server.request("POST", "/api/v1/chart", body=body if isinstance(body, (bytes, str)) else json.dumps(body))
    return reply.status, reply.json()


def chart_ok(server, **body):
    status, reply = post_chart(server, body)
    assert status == 200, reply
    return reply


def io_bytes(data):
    return io.BytesIO(data)


def rid(element):
    """The relationship id attribute of an element, in the transitional or the strict namespace."""
    for key, value in element.attrib.items():
        if key.endswith("}id") and "relationships" in key:
            return value
    return None


class Package:
    """A saved workbook (a path or a file object) as parts, with the relationships between them resolved.
    Part names are matched without regard to case, as packages do."""

    def __init__(self, path):
        with zipfile.ZipFile(path) as z:
            self.parts = {info.filename.replace("\\", "/"): z.read(info) for info in z.infolist()
                          if not info.filename.endswith("/")}

    def name(self, part):
        part = part.lstrip("/")
        if part in self.parts:
            return part
        return next((n for n in self.parts if n.lower() == part.lower()), None)

    def xml(self, part):
        return ET.fromstring(self.parts[self.name(part)])

    def rels(self, source):
        folder, base = posixpath.split(source)
        name = self.name(posixpath.join(folder, "_rels", base + ".rels"))
        if name is None:
            return {}
        out = {}
        for rel in self.xml(name):
            target = rel.get("Target")
            resolved = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
            out[rel.get("Id")] = (rel.get("Type"), target, self.name(resolved) or resolved)
        return out

    def overrides(self):
        return {o.get("PartName"): o.get("ContentType") for o in self.xml("[Content_Types].xml").findall("ct:Override", NS)}

    def sheet_part(self, sheet_name):
        workbook = next(t[2] for t in self.rels("").values() if t[0].endswith("/officeDocument"))
        rels = self.rels(workbook)
        for element in self.xml(workbook).iter():
            if local(element.tag) == "sheet" and element.get("name") == sheet_name:
                return rels[rid(element)][2]
        raise KeyError(sheet_name)

    def drawing_of(self, sheet_part):
        element = next((e for e in self.xml(sheet_part) if local(e.tag) == "drawing"), None)
        return None if element is None else self.rels(sheet_part)[rid(element)][2]

    def chart_frames(self, drawing):
        """(id, name, from corner, to corner, chart part) of every chart anchor, in document order."""
        rels = self.rels(drawing)
        frames = []
        for anchor in self.xml(drawing).findall("xdr:twoCellAnchor", NS):
            chart = anchor.find(".//c:chart", NS)
            if chart is None:
                continue
            corner = lambda tag: tuple(int(anchor.find(f"xdr:{tag}/xdr:{k}", NS).text)
                                       for k in ("col", "colOff", "row", "rowOff"))
            name = anchor.find("xdr:graphicFrame/xdr:nvGraphicFramePr/xdr:cNvPr", NS)
            frames.append((name.get("id"), name.get("name"), corner("from"), corner("to"), rels[rid(chart)][2]))
        return frames


def data_book(path, sheet="Data", geometry=None):
    """A workbook with a small table; geometry(ws) may set column widths and row heights."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = sheet
    ws.append(["quarter", "revenue"])
    for i, value in enumerate([120, 340, 230, 410], 1):
        ws.append([f"Q{i}", value])
    if geometry:
        geometry(ws)
    wb.save(path)
    return str(path)


def replace_part(path, name, transform):
    """Rewrites one part of a package in place, keeping the others and their order."""
    with zipfile.ZipFile(path) as z:
        items = [(info, z.read(info)) for info in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in items:
            z.writestr(info, transform(data) if info.filename == name else data)


def snapshot(path):
    with open(path, "rb") as f:
        return f.read(), os.stat(path).st_mtime_ns


# Chart part, element by element ------------------------------------------------------------------

LABELS = {"showLegendKey": "0", "showVal": "1", "showCatName": "0", "showSerName": "1", "showPercent": "1",
          "showBubbleSize": "0", "showLeaderLines": "0"}

KINDS = {
    # chart_type: (group, plot area children, group children, series children)
    "col": ("barChart", ["barChart", "catAx", "valAx", "spPr"],
            ["barDir", "grouping", "varyColors", "ser", "dLbls", "axId", "axId"],
            ["idx", "order", "tx", "invertIfNegative", "dLbls", "cat", "val"]),
    "line": ("lineChart", ["lineChart", "catAx", "valAx", "spPr"],
             ["grouping", "varyColors", "ser", "dLbls", "axId", "axId"],
             ["idx", "order", "tx", "spPr", "marker", "dLbls", "cat", "val", "smooth"]),
    "pie": ("pieChart", ["pieChart", "spPr"], ["varyColors", "ser"],
            ["idx", "order", "tx", "dPt", "dLbls", "cat", "val"]),
}


@pytest.mark.parametrize("chart_type", ["col", "line", "pie"])
def test_chart_part_of_each_kind(server, tmp_path, chart_type):
    path = data_book(tmp_path / "book.xlsx")
    reply = chart_ok(server, file_path=path, chart_type=chart_type, data_range="Data!$B$2:$B$5", title="Revenue <&>",
                     x_axis_title="ignored x", y_axis_title="ignored y")
    assert reply == {"success": True, "message": "Chart created successfully",
                     "data": {"file_path": path, "sheet_name": "Data", "chart_type": chart_type}}

    pkg = Package(path)
    drawing = pkg.drawing_of("xl/worksheets/sheet1.xml")
    [(_, _, _, _, chart_part)] = pkg.chart_frames(drawing)
    assert chart_part == "xl/charts/chart1.xml"
    space = pkg.xml(chart_part)
    assert local(space.tag) == "chartSpace"
    assert children(space) == ["date1904", "lang", "roundedCorners", "chart", "spPr", "printSettings"]
    chart = space.find("c:chart", NS)
    assert children(chart) == ["title", "view3D", "floor", "sideWall", "backWall", "plotArea", "legend",
                               "plotVisOnly", "dispBlanksAs", "showDLblsOverMax"]
    assert [t.text for t in chart.findall("c:title/c:tx/c:rich/a:p/a:r/a:t", NS)] == ["Revenue <&>"]
    assert chart.find("c:legend/c:legendPos", NS).get("val") == "b"
    assert chart.find("c:dispBlanksAs", NS).get("val") == "gap"

    group_name, plot_children, group_children, series_children = KINDS[chart_type]
    plot = chart.find("c:plotArea", NS)
    assert children(plot) == plot_children
    group = plot.find(f"c:{group_name}", NS)
    assert children(group) == group_children
    assert group.find("c:varyColors", NS).get("val") == ("0" if chart_type == "line" else "1")
    [series] = group.findall("c:ser", NS)
    assert children(series) == series_children
    assert series.find("c:tx/c:strRef/c:f", NS).text == "Revenue <&>"
    assert series.find("c:cat/c:strRef/c:f", NS).text == "Data!$B$2:$B$5"
    assert series.find("c:val/c:numRef/c:f", NS).text == "Data!$B$2:$B$5"
    for labels in group.findall("c:dLbls", NS) + series.findall("c:dLbls", NS):
        assert {local(e.tag): e.get("val") for e in labels} == LABELS
    assert plot.findall(".//c:title", NS) == []  # the axis titles of the request are not used
    if chart_type == "col":
        assert group.find("c:barDir", NS).get("val") == "col"
        assert group.find("c:grouping", NS).get("val") == "clustered"


def test_package_wiring_of_a_first_chart(server, tmp_path):
    path = data_book(tmp_path / "book.xlsx")
    with zipfile.ZipFile(path) as z:
        before = {info.filename: z.read(info) for info in z.infolist()}
    chart_ok(server, file_path=path, chart_type="col", data_range="Data!$B$2:$B$5", title="T")

    pkg = Package(path)
    sheet = "xl/worksheets/sheet1.xml"
    sheet_rels = pkg.rels(sheet)
    rel_type, target, drawing = sheet_rels[rid(pkg.xml(sheet).find("s:drawing", NS))]
    assert (rel_type, target, drawing) == (REL_TYPE + "drawing", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml")
    # The drawing element follows pageMargins, its place in a sheet with nothing later.
    assert children(pkg.xml(sheet))[-2:] == ["pageMargins", "drawing"]

    [(chart_id, (rel_type, target, chart_part))] = pkg.rels(drawing).items()
    assert (rel_type, target, chart_part) == (REL_TYPE + "chart", "../charts/chart1.xml", "xl/charts/chart1.xml")
    assert chart_id.startswith("rId") and chart_id[3:].isdigit()
    overrides = pkg.overrides()
    assert overrides["/xl/drawings/drawing1.xml"] == DRAWING_CT
    assert overrides["/xl/charts/chart1.xml"] == CHART_CT

    [anchor] = pkg.xml(drawing)
    assert local(anchor.tag) == "twoCellAnchor" and anchor.get("editAs") is None
    assert children(anchor) == ["from", "to", "graphicFrame", "clientData"]
    frame = anchor.find("xdr:graphicFrame", NS)
    assert children(frame) == ["nvGraphicFramePr", "xfrm", "graphic"]
    assert frame.find("a:graphic/a:graphicData", NS).get("uri") == NS["c"]
    client = anchor.find("xdr:clientData", NS)
    assert (client.get("fLocksWithSheet"), client.get("fPrintsWithSheet")) == ("0", "1")

    changed = {"[Content_Types].xml", sheet, "xl/worksheets/_rels/sheet1.xml.rels", drawing,
               "xl/drawings/_rels/drawing1.xml.rels", chart_part}
    assert set(pkg.parts) == set(before) | changed
    for name, data in before.items():
        if name not in changed:
            assert pkg.parts[name] == data, name


def test_two_charts_in_a_row_share_one_drawing(server, tmp_path):
    path = data_book(tmp_path / "book.xlsx")
    chart_ok(server, file_path=path, chart_type="col", data_range="Data!$B$2:$B$5", title="first")
    chart_ok(server, file_path=path, chart_type="pie", data_range="Data!$B$2:$B$5", title="second")

    pkg = Package(path)
    frames = pkg.chart_frames("xl/drawings/drawing1.xml")
    assert [(f[0], f[1], f[4]) for f in frames] == [("1", "Chart 1", "xl/charts/chart1.xml"),
                                                    ("2", "Chart 2", "xl/charts/chart2.xml")]
    assert frames[0][2:4] == frames[1][2:4]  # both at E1, the second over the first
    assert [n for n in pkg.parts if n.startswith("xl/drawings/") and n.endswith(".xml")] == ["xl/drawings/drawing1.xml"]
    assert len(pkg.rels("xl/worksheets/sheet1.xml")) == 1
    titles = [pkg.xml(f[4]).find(".//c:title//a:t", NS).text for f in frames]
    assert titles == ["first", "second"]


def test_title_absent_and_ranges_taken_as_they_are(server, tmp_path):
    path = data_book(tmp_path / "book.xlsx")
    reply = chart_ok(server, file_path=path, chart_type="Column", data_range="not a range at all")
    assert reply["data"]["chart_type"] == "Column"
    space = Package(path).xml("xl/charts/chart1.xml")
    assert space.find(".//c:plotArea/c:barChart", NS) is not None
    [run] = space.findall("c:chart/c:title/c:tx/c:rich/a:p/a:r", NS)
    assert (run.find("a:t", NS).text or "") == ""
    assert (space.find(".//c:ser/c:tx/c:strRef/c:f", NS).text or "") == ""
    assert space.find(".//c:ser/c:val/c:numRef/c:f", NS).text == "not a range at all"


# Placement -----------------------------------------------------------------------------------------

def custom_widths_and_heights(ws):
    ws.column_dimensions["E"].width = 20    # 146 px
    ws.column_dimensions["F"].width = 0.5   # 7 px
    ws.row_dimensions[1].height = 30        # 36 px
    ws.row_dimensions[3].height = 7.5       # 9 px


def custom_defaults(ws):
    ws.sheet_format.defaultColWidth = 12    # 90 px
    ws.sheet_format.defaultRowHeight = 20   # 24 px


def zero_height_row(row):
    def transform(xml):
        # openpyxl leaves out a height of 0; write it the way spreadsheet programs do.
        marker = f'<row r="{row}"'.encode()
        return xml.replace(marker, marker + b' ht="0" customHeight="1"', 1)
    return transform


# (col, colOff, row, rowOff) of the two corners, offsets in EMU.
@pytest.mark.parametrize("geometry, zero_row, start, end", [
    (None, None, (4, 0, 0, 0), (11, 32 * EMU, 14, 8 * EMU)),
    (custom_widths_and_heights, 2, (4, 0, 0, 0), (11, 7 * EMU, 14, 17 * EMU)),
    # A first row of height 0 is passed over: the chart starts in row 2.
    (custom_defaults, 1, (4, 0, 1, 0), (9, 30 * EMU, 11, 20 * EMU)),
], ids=["defaults", "custom-sizes", "custom-defaults-hidden-first-row"])
def test_anchor_follows_column_widths_and_row_heights(server, tmp_path, geometry, zero_row, start, end):
    path = data_book(tmp_path / "book.xlsx", geometry=geometry)
    if zero_row:
        replace_part(path, "xl/worksheets/sheet1.xml", zero_height_row(zero_row))
    chart_ok(server, file_path=path, chart_type="line", data_range="Data!$B$2:$B$5", title="t")
    [(_, _, got_start, got_end, _)] = Package(path).chart_frames("xl/drawings/drawing1.xml")
    assert (got_start, got_end) == (start, end)


def test_drawing_element_goes_before_later_sheet_elements(server, tmp_path):
    path = str(tmp_path / "table.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["a", "b"])
    ws.append(["1", "2"])
    ws.add_table(openpyxl.worksheet.table.Table(displayName="T1", ref="A1:B2"))
    wb.save(path)
    chart_ok(server, file_path=path, chart_type="col", data_range="Sheet!A1:B2")
    names = children(Package(path).xml("xl/worksheets/sheet1.xml"))
    assert names.index("drawing") == names.index("tableParts") - 1


# Workbooks that already have drawings ---------------------------------------------------------------

@pytest.mark.parametrize("corpus_file, sheet", [
    ("excel-images.xlsx", "Sheet1"),
    ("excel-three-charts.xlsx", "Sheet2"),
    ("excel-three-charts.xlsx", "Sheet3"),
    ("libreoffice-charts-images.xlsx", "Sheet1"),
])
def test_chart_joins_an_existing_drawing(server, tmp_path, corpus_file, sheet):
    path = str(tmp_path / corpus_file)
    shutil.copy(os.path.join(CORPUS, corpus_file), path)
    before = Package(path)
    sheet_part = before.sheet_part(sheet)
    drawing = before.drawing_of(sheet_part)
    assert drawing is not None
    anchors = [e for e in before.xml(drawing) if local(e.tag) in ("twoCellAnchor", "oneCellAnchor", "absoluteAnchor")]
    charts = [n for n in before.parts if n.startswith("xl/charts/chart") and n.endswith(".xml")]

    chart_ok(server, file_path=path, sheet_name=sheet, chart_type="line", data_range=f"{sheet}!$A$1:$A$3", title="added")

    after = Package(path)
    assert after.drawing_of(sheet_part) == drawing
    new_frame = after.chart_frames(drawing)[-1]
    k = len(anchors) + 1
    assert new_frame[:2] == (str(k), f"Chart {k}")
    assert new_frame[2][::2] == (4, 0)  # E1
    assert new_frame[4] == f"xl/charts/chart{len(charts) + 1}.xml"
    assert after.overrides()["/" + new_frame[4]] == CHART_CT
    assert after.parts[sheet_part] == before.parts[sheet_part]  # the sheet already pointed at its drawing
    untouched = set(before.parts) - {"[Content_Types].xml", drawing, posixpath.join(
        posixpath.dirname(drawing), "_rels", posixpath.basename(drawing) + ".rels")}
    for name in untouched:
        assert after.parts[name] == before.parts[name], name
    openpyxl.load_workbook(path)


def test_new_drawing_and_chart_numbers_follow_those_in_the_package(server, tmp_path):
    """Sheet1 of this book has no drawing; the two others have drawings holding three charts."""
    path = str(tmp_path / "three.xlsx")
    shutil.copy(os.path.join(CORPUS, "excel-three-charts.xlsx"), path)
    chart_ok(server, file_path=path, chart_type="col", data_range="Sheet1!$D$1:$E$6")
    pkg = Package(path)
    sheet = pkg.sheet_part("Sheet1")
    assert pkg.drawing_of(sheet) == "xl/drawings/drawing3.xml"
    assert [rel[1] for rel in pkg.rels(sheet).values()] == ["../drawings/drawing3.xml"]
    [frame] = pkg.chart_frames("xl/drawings/drawing3.xml")
    assert (frame[1], frame[4]) == ("Chart 1", "xl/charts/chart4.xml")
    assert pkg.overrides()["/xl/drawings/drawing3.xml"] == DRAWING_CT


def test_a_name_in_use_is_passed_over(server, tmp_path):
    """A package holding a stray drawing1.xml that no content type calls a drawing."""
    path = data_book(tmp_path / "book.xlsx")
    with zipfile.ZipFile(path, "a") as z:
        z.writestr("xl/drawings/drawing1.xml", "not a drawing")
        z.writestr("xl/charts/chart1.xml", "not a chart")
    chart_ok(server, file_path=path, chart_type="col", data_range="Data!B2:B5")
    pkg = Package(path)
    assert pkg.drawing_of("xl/worksheets/sheet1.xml") == "xl/drawings/drawing2.xml"
    assert pkg.chart_frames("xl/drawings/drawing2.xml")[0][4] == "xl/charts/chart2.xml"
    assert pkg.parts["xl/drawings/drawing1.xml"] == b"not a drawing"


# Other readers -------------------------------------------------------------------------------------

def test_charted_workbooks_read_back(server, tmp_path):
    paths = []
    for chart_type in ("col", "line", "pie"):
        path = data_book(tmp_path / f"{chart_type}.xlsx")
        chart_ok(server, file_path=path, chart_type=chart_type, data_range="Data!$B$2:$B$5", title="t")
        paths.append(path)
    for path in paths:
        wb = openpyxl.load_workbook(path)
        assert [c.value for c in wb["Data"]["B"]] == ["revenue", 120, 340, 230, 410]
        assert len(wb["Data"]._charts) == 1
        reply = server.request("POST", "/api/v1/read", body=json.dumps({"file_path": path})).json()
        assert reply["data"]["rows"][1] == ["Q1", "120"]


def test_libreoffice_renders_the_charts(server, libreoffice, tmp_path):
    if not shutil.which("pdftotext"):
        pytest.fail("poppler-utils is a test dependency (scripts/install-deps)")
    paths = {}
    for chart_type, title in (("col", "Zanzibar Columns"), ("line", "Quokka Lines"), ("pie", "Narwhal Slices")):
        path = data_book(tmp_path / f"{chart_type}.xlsx")
        chart_ok(server, file_path=path, chart_type=chart_type, data_range="Data!$B$2:$B$5", title=title)
        paths[title] = path
    out = tmp_path / "pdf"
    libreoffice(paths.values(), "pdf", out)
    for title, path in paths.items():
        pdf = out / (os.path.splitext(os.path.basename(path))[0] + ".pdf")
        text = subprocess.run(["pdftotext", str(pdf), "-"], check=True, capture_output=True, timeout=60).stdout
        assert title.encode() in text, (title, text[:400])


# Failures ------------------------------------------------------------------------------------------

def test_invalid_requests(server, tmp_path):
    status, reply = post_chart(server, {})
    entries = [f"Key: 'ChartRequest.{m}' Error:Field validation for '{m}' failed on the 'required' tag"
               for m in ("FilePath", "ChartType", "DataRange")]
    assert (status, reply) == (400, {"success": False, "error": "Invalid request: " + "\n".join(entries)})
    status, reply = post_chart(server, "x")
    assert (status, reply["error"]) == (400, "Invalid request: invalid character 'x' looking for beginning of value")


def test_missing_file_is_an_open_failure_and_nothing_is_created(server, tmp_path):
    sent = f"{tmp_path}//sub/../missing.xlsx"
    status, reply = post_chart(server, {"file_path": sent, "chart_type": "col", "data_range": "A1:A2"})
    assert (status, reply) == (500, {"success": False, "error":
                                     f"Failed to open Excel file: open {tmp_path}/missing.xlsx: no such file or directory"})
    assert os.listdir(tmp_path) == []


def chart_sheet_first(tmp_path):
    """A book with a worksheet, a chart sheet, a macro sheet and a dialog sheet, the chart sheet's tab first."""
    path = str(tmp_path / "chartsheet.xlsm")
    shutil.copy(os.path.join(CORPUS, "excel-blank-sheet-types.xlsm"), path)
    chart_tab = b'<sheet name="Chart1" sheetId="4" r:id="rId2"/>'
    replace_part(path, "xl/workbook.xml", lambda xml: xml.replace(chart_tab, b"").replace(b"<sheets>", b"<sheets>" + chart_tab))
    return path


@pytest.mark.parametrize("make, sheet, error", [
    (data_book, "Nope", "Failed to create chart: sheet Nope does not exist"),
    (data_book, "bad/name", "Failed to create chart: the sheet can not contain any of the characters :\\/?*[or]"),
    (data_book, "x" * 32, "Failed to create chart: the sheet name length exceeds the 31 characters limit"),
    (chart_sheet_first, "", "Failed to create chart: sheet Chart1 is not a worksheet"),
    (chart_sheet_first, "dialog1", "Failed to create chart: sheet dialog1 is not a worksheet"),
    (chart_sheet_first, "Macro1", "Failed to create chart: sheet Macro1 is not a worksheet"),
], ids=["missing", "bad-name", "long-name", "first-sheet-is-a-chart-sheet", "dialog-sheet", "macro-sheet"])
def test_sheet_failures_leave_the_file_unchanged(server, tmp_path, make, sheet, error):
    path = make(tmp_path / "book.xlsx") if make is data_book else make(tmp_path)
    before = snapshot(path)
    body = {"file_path": path, "chart_type": "col", "data_range": "A1:A2"}
    if sheet:
        body["sheet_name"] = sheet
    assert post_chart(server, body) == (500, {"success": False, "error": error})
    assert snapshot(path) == before


def drawing_part(transform):
    return lambda path: replace_part(path, "xl/drawings/drawing1.xml", transform)


def sheet_rels(transform):
    return lambda path: replace_part(path, "xl/worksheets/_rels/sheet1.xml.rels", transform)


@pytest.mark.parametrize("damage, error", [
    (drawing_part(lambda xml: xml[: len(xml) // 2]), "Failed to create chart: "),
    (drawing_part(lambda xml: b"<wsDr/>"), "Failed to create chart: drawing part is not a spreadsheet drawing"),
    (sheet_rels(lambda xml: xml.replace(b'Target="', b'TargetMode="External" Target="')),
     "Failed to create chart: the drawing rId1 of the worksheet is not in the package"),
    (sheet_rels(lambda xml: xml.replace(b"<Relationship ", b"<Relationship Id=")), "Failed to create chart: "),
], ids=["truncated-drawing", "not-a-drawing", "external-drawing", "damaged-sheet-relationships"])
def test_unreadable_drawing_fails_and_leaves_the_file_unchanged(server, tmp_path, damage, error):
    path = data_book(tmp_path / "book.xlsx")
    chart_ok(server, file_path=path, chart_type="col", data_range="Data!B2:B5")
    damage(path)
    before = snapshot(path)
    status, reply = post_chart(server, {"file_path": path, "chart_type": "col", "data_range": "Data!B2:B5"})
    assert status == 500 and reply["error"].startswith(error) and reply["error"] != "Failed to create chart: ", reply
    assert snapshot(path) == before


def test_drawing_named_by_the_sheet_but_missing_is_made_afresh(server, tmp_path):
    path = data_book(tmp_path / "book.xlsx")
    chart_ok(server, file_path=path, chart_type="col", data_range="Data!B2:B5")
    with zipfile.ZipFile(path) as z:
        kept = [(i, z.read(i)) for i in z.infolist() if not i.filename.startswith("xl/drawings/")]
    with zipfile.ZipFile(path, "w") as z:
        for info, data in kept:
            z.writestr(info, data)
    chart_ok(server, file_path=path, chart_type="pie", data_range="Data!B2:B5")
    pkg = Package(path)
    assert [(f[1], f[4]) for f in pkg.chart_frames("xl/drawings/drawing1.xml")] == [("Chart 1", "xl/charts/chart2.xml")]
    assert pkg.overrides()["/xl/drawings/drawing1.xml"] == DRAWING_CT


@pytest.mark.parametrize("name, error", [
    ("book.zip", "unsupported workbook file format"),
    ("b" * 200 + ".xlsx", "file path length exceeds maximum limit 207 characters"),
])
def test_save_failures_leave_the_file_unchanged(server, tmp_path, name, error):
    built = data_book(tmp_path / "book.xlsx")
    path = str(tmp_path / name)
    os.replace(built, path)
    before = snapshot(path)
    status, reply = post_chart(server, {"file_path": path, "chart_type": "pie", "data_range": "Data!B2:B5"})
    assert (status, reply) == (500, {"success": False, "error": "Failed to save Excel file: " + error})
    assert snapshot(path) == before
    assert sorted(os.listdir(tmp_path)) == [name]


@pytest.mark.concurrency
def test_concurrent_charts_on_one_workbook_all_land(server, tmp_path):
    path = data_book(tmp_path / "book.xlsx")
    body = {"file_path": path, "chart_type": "col", "data_range": "Data!B2:B5"}
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda _: post_chart(server, body)[0], range(8)))
    assert results == [200] * 8
    frames = Package(path).chart_frames("xl/drawings/drawing1.xml")
    assert sorted(f[4] for f in frames) == sorted(f"xl/charts/chart{i}.xml" for i in range(1, 9))


@pytest.mark.concurrency
def test_writes_and_charts_on_one_workbook_at_once_all_land(server, tmp_path):
    """Both routes rewrite the Data sheet's part; neither may save over the other's change."""
    path = data_book(tmp_path / "book.xlsx")
    chart = {"file_path": path, "chart_type": "col", "data_range": "Data!B2:B5"}

    def write(i):
        body = {"file_path": path, "sheet_name": "Data", "start_col": "H", "start_row": 1000 * i + 1,
                "data": [{f"w{i}": f"{i}-{k}"} for k in range(500)]}
        return server.request("POST", "/api/v1/write", body=body).status

    jobs = [lambda i=i: write(i) if i % 2 else post_chart(server, chart)[0] for i in range(8)]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda job: job(), jobs))
    assert results == [200] * 8
    frames = Package(path).chart_frames("xl/drawings/drawing1.xml")
    assert sorted(f[4] for f in frames) == sorted(f"xl/charts/chart{i}.xml" for i in range(1, 5))
    ws = openpyxl.load_workbook(path, read_only=True)["Data"]
    cells = {(row[0].row, row[0].value) for row in ws.iter_rows(min_col=8, max_col=8) if row[0].value is not None}
    assert cells == {(1000 * i + 1, f"w{i}") for i in (1, 3, 5, 7)} | {
        (1000 * i + 2 + k, f"{i}-{k}") for i in (1, 3, 5, 7) for k in range(500)}
    assert [c.value for c in next(ws.iter_rows(min_row=2, max_row=2, max_col=2))] == ["Q1", 120]


def corpus_files():
    with open(os.path.join(CORPUS, "MANIFEST.tsv"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    return [(row[0], "openpyxl:ok" in row[-1]) for row in rows[1:]]


@pytest.mark.parametrize("name, openpyxl_reads_it", corpus_files())
def test_corpus_charted_on_its_first_sheet(server, tmp_path, name, openpyxl_reads_it):
    path = str(tmp_path / name)
    shutil.copy(os.path.join(CORPUS, name), path)
    original = snapshot(path)
    read = lambda: server.request("POST", "/api/v1/read", body=json.dumps({"file_path": path})).body
    rows_before = read()
    status, reply = post_chart(server, {"file_path": path, "chart_type": "col", "data_range": "A1:A3"})
    if status != 200:
        assert status == 500 and reply["error"].startswith(("Failed to open Excel file: ", "Failed to create chart: ")), reply
        assert snapshot(path) == original
        return

    before, after = Package(io_bytes(original[0])), Package(path)
    sheet = after.sheet_part(reply["data"]["sheet_name"])
    drawing = after.drawing_of(sheet)
    chart_part = after.chart_frames(drawing)[-1][4]
    changed = {"[Content_Types].xml", sheet, drawing, chart_part}
    changed |= {after.name(posixpath.join(posixpath.dirname(p), "_rels", posixpath.basename(p) + ".rels"))
                for p in (sheet, drawing)}
    for part, data in before.parts.items():
        if part not in changed:
            assert after.parts.get(part) == data, part
    assert set(after.parts) - set(before.parts) <= changed
    if openpyxl_reads_it and INDEPENDENT_READERS:
        openpyxl.load_workbook(path)
    assert read() == rows_before
