"""user_entered reads what a person types and what a formatted read returns: each entry's value
and format checked with openpyxl and LibreOffice, and every formatted number, date and time of the
corpus written back into its cell and read again."""
import csv
import os
import re
import shutil

import openpyxl
import pytest

from conftest import CORPUS


def post(server, route, payload):
    reply = server.post_json("/api/v1/values/" + route, payload)
    body = reply.json()
    assert reply.status == 200 and body["success"], body
    return body["data"]


def typed(server, path, range_, values):
    return post(server, "update", {"file_path": path, "range": range_, "values": values,
                                   "value_input": "user_entered"})


def read(server, path, range_, render):
    return post(server, "get", {"file_path": path, "range": range_, "value_render": render})["values"]


# typed text, stored value, text a formatted read gives back
ENTRIES = [
    ("$5", 5, "$5"),
    ("$1,234.50", 1234.5, "$1,234.50"),
    ("-$5", -5, "-$5"),
    ("($1,234.50)", -1234.5, "-$1,234.50"),
    ("1,234.50 \u20ac", 1234.5, "1,234.50 \u20ac"),
    ("\u00a37.25", 7.25, "\u00a37.25"),
    ("1,234", 1234, "1,234"),
    ("(1,234)", -1234, "-1,234"),
    ("(12.5)", -12.5, "-12.5"),
    ("  42 ", 42, "42"),
    ("12%", 0.12, "12%"),
    ("1/15/2024", 45306, "1/15/2024"),
    ("1/15/24", 45306, "1/15/2024"),
    ("2/29/1900", 60, "2/29/1900"),
    ("1/15/2024 2:30 PM", 45306.604166666664, "1/15/2024 14:30"),
    ("12:30 PM", 0.5208333333333334, "12:30 PM"),
    ("12:05:09 am", 0.003576388888888889, "12:05:09 AM"),
    ("14:30", 0.6041666666666666, "14:30"),
    ("#DIV/0!", "#DIV/0!", "#DIV/0!"),
    ("#n/a", "#N/A", "#N/A"),
    ("15-Jan-24", "15-Jan-24", "15-Jan-24"),   # not a form it reads: a text
    ("1,23", "1,23", "1,23"),
]


def test_typed_entries_take_their_values_and_formats(server, tmp_path, libreoffice):
    path = str(tmp_path / "typed.xlsx")
    texts = [[entry[0]] for entry in ENTRIES]
    typed(server, path, "Sheet1!A1", texts)
    assert read(server, path, "Sheet1!A:A", "unformatted") == [[entry[1]] for entry in ENTRIES]
    shown = [[entry[2]] for entry in ENTRIES]
    assert read(server, path, "Sheet1!A:A", "formatted") == shown

    ws = openpyxl.load_workbook(path)["Sheet1"]
    for row, (text, value, _) in enumerate(ENTRIES, start=1):
        kind = "e" if str(value).startswith("#") else "s" if isinstance(value, str) else "n"
        assert ws.cell(row, 1).data_type == kind or (kind, ws.cell(row, 1).is_date) == ("n", True), text
    assert ws["A1"].number_format == '"$"#,##0' and ws["A5"].number_format == '#,##0.00 "\u20ac"'

    # LibreOffice shows each cell as the formatted read does.
    out = tmp_path / "csv"
    libreoffice([path], "csv:Text - txt - csv (StarCalc):44,34,76", out, timeout=180)
    with open(out / "typed.csv", newline="", encoding="utf-8") as f:
        shown_there = [row[:1] for row in csv.reader(f)]
    # Its dates start on 1 March 1900: serial 60 is 28 February there.
    leap_day = [entry[0] for entry in ENTRIES].index("2/29/1900")
    assert shown_there[leap_day] == ["2/28/1900"]
    assert shown_there[:leap_day] + shown_there[leap_day + 1:] == shown[:leap_day] + shown[leap_day + 1:]


def test_a_typed_date_or_time_keeps_the_cells_date_format(server, tmp_path):
    path = str(tmp_path / "formats.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    for cell, code in [("A1", "yyyy-mm-dd"), ("A2", "d mmmm yyyy h:mm"), ("A3", "hh:mm:ss"), ("A4", "0.00"),
                       ("A5", "yyyy-mm-dd"), ("A6", "#,##0.0")]:
        ws[cell] = 1
        ws[cell].number_format = code
    wb.save(path)
    typed(server, path, "A1", [["1/15/2024"], ["1/15/2024 9:05"], ["12:30 PM"], ["1/15/2024"], ["12:30 PM"],
                               ["1,234.5"]])
    assert read(server, path, "A1:A6", "formatted") == [
        ["2024-01-15"], ["15 January 2024 9:05"], ["12:30:00"],
        ["1/15/2024"],      # a number format is no date format: the entry's own
        ["12:30 PM"],       # a date format shows no time: the entry's own
        ["1,234.5"]]        # a format that already shows the entry as typed stays
    ws = openpyxl.load_workbook(path).active
    assert [ws[f"A{r}"].number_format for r in range(1, 7)] == [
        "yyyy-mm-dd", "d mmmm yyyy h:mm", "hh:mm:ss", "mm-dd-yy", "h:mm AM/PM", "#,##0.0"]


def test_dates_follow_the_1904_date_system(server, tmp_path):
    path = str(tmp_path / "1904.xlsx")
    wb = openpyxl.Workbook()
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    wb.save(path)
    typed(server, path, "A1", [["1/15/2024", "1/1/1903", "12:30 PM"]])
    assert read(server, path, "A1:C1", "unformatted") == [[45306 - 1462, "1/1/1903", 0.5208333333333334]]
    assert read(server, path, "A1:C1", "formatted") == [["1/15/2024", "1/1/1903", "12:30 PM"]]


# The corpus: every cell a formatted read shows as a number, date, time, percentage or currency is
# written back as that text and read again. The cells that cannot give the same value and text,
# by why (README, "The values API"):
#   rounded    the text shows less than the value holds (fewer digits, a date without its time):
#              the text comes back, the value is the one the text shows
#   century    a two-digit year of another century than 1930-2029
#   unread     the text is no form user_entered reads (month names, dates without a year, fractions,
#              other currencies and digits, texts around the number, the accounting dash for zero):
#              it comes back as a text, shown through the format's text section
#   date part  a date format showing only digits of a date ("1900" of yyyy): read as that number
#   minutes    a time format that starts at the minutes (mm:ss): "12:15" is read as hours and minutes
#   literal    a format that writes characters of its own among the digits (a phone number's
#              dash): the text reads as another number
def shows_date_parts(code):
    bare = re.sub(r'"[^"]*"|\\.|\[(?![hms]+\])[^\]]*\]', "", code, flags=re.I)
    return re.search(r"[dmyhs]", bare, re.I) is not None


def why_not(before_text, before_value, after_text, after_value, code):
    if after_text == before_text and after_value == before_value:
        return None
    if isinstance(after_value, str):
        return "unread"
    if after_text == before_text:
        return "century" if re.fullmatch(r"\d+/\d+/\d\d", before_text.strip()) else "rounded"
    if code is None:
        return "unexplained"
    if shows_date_parts(code):
        if re.fullmatch(r"[\d.]+", before_text.strip()):
            return "date part"
        if re.fullmatch(r"\d+:\d\d(\.\d+)?", before_text.strip()) and not re.search("h", code, re.I):
            return "minutes"
    if re.search(r'\\.|"[^"]+"', code):
        return "literal"
    return "unexplained"


def corpus_books():
    return sorted(name for name in os.listdir(CORPUS)
                  if name.endswith((".xlsx", ".xlsm", ".xltx")) and not name.startswith("broken-")
                  and "encrypted" not in name)


def a1(row, column):
    letters = ""
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return f"{letters}{row}"


def first_cell(range_):
    match = re.fullmatch(r"([A-Z]+)(\d+)", range_.split("!")[-1].split(":")[0])
    column = 0
    for letter in match.group(1):
        column = column * 26 + ord(letter) - ord("A") + 1
    return int(match.group(2)), column


def write_back(server, path, quoted, top, left, grid, merged_rows):
    """The grid (None: leave the cell) written from (top, left): in bands of rows that meet no merged
    range, and cell run by cell run in the rows that do, so that no write spans a merged range."""
    band = []
    for r, row in enumerate(grid + [None]):
        if row is not None and top + r not in merged_rows:
            band.append(row)
            continue
        if any(cell is not None for cells in band for cell in cells):
            typed(server, path, f"{quoted}!{a1(top + r - len(band), left)}", band)
        band = []
        c = 0
        while row is not None and c < len(row):
            if row[c] is None:
                c += 1
                continue
            end = c
            while end < len(row) and row[end] is not None:
                end += 1
            typed(server, path, f"{quoted}!{a1(top + r, left + c)}", [row[c:end]])
            c = end


@pytest.mark.parametrize("name", corpus_books())
def test_formatted_corpus_texts_read_back_through_user_entered(server, tmp_path, name):
    path = str(tmp_path / name)
    shutil.copy(os.path.join(CORPUS, name), path)
    info = server.get("/api/v1/file-info?file_path=" + path)
    if info.status != 200:
        pytest.skip("the service does not open it")
    reasons = {}
    original = []

    def format_code(sheet, cell):
        if not original:
            original.append(openpyxl.load_workbook(os.path.join(CORPUS, name)))
        return original[0][sheet][cell].number_format

    for sheet, about in info.json()["data"]["sheets"].items():
        quoted = "'" + sheet.replace("'", "''") + "'"
        reply = server.post_json("/api/v1/values/get", {"file_path": path, "range": quoted})
        if reply.status != 200:
            continue  # a chart sheet
        whole = reply.json()["data"]["range"]
        texts = read(server, path, whole, "formatted")
        values = read(server, path, whole, "unformatted")
        grid, cells = [], []
        for r, (row_texts, row_values) in enumerate(zip(texts, values)):
            grid.append([None] * len(row_values))
            for c, value in enumerate(row_values):
                if isinstance(value, (int, float)) and not isinstance(value, bool) and row_texts[c] != "":
                    grid[r][c] = row_texts[c]
                    cells.append((r, c))
        if not cells:
            continue
        merged_rows = {row for merged in about.get("merged_cells", {}).get("ranges", [])
                       for row in range(merged["start_row"], merged["end_row"] + 1)}
        top, left = first_cell(whole)
        write_back(server, path, quoted, top, left, grid, merged_rows)
        texts_after = read(server, path, whole, "formatted")
        values_after = read(server, path, whole, "unformatted")
        for r, c in cells:
            why = why_not(texts[r][c], values[r][c], texts_after[r][c], values_after[r][c], None)
            if why == "unexplained":
                why = why_not(texts[r][c], values[r][c], texts_after[r][c], values_after[r][c],
                              format_code(sheet, a1(top + r, left + c)))
            if why:
                reasons.setdefault(why, []).append((sheet, a1(top + r, left + c), texts[r][c], values[r][c],
                                                    texts_after[r][c], values_after[r][c]))
    assert "unexplained" not in reasons, reasons["unexplained"][:20]
