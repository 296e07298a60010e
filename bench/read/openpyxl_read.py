"""Reads the first sheet in read-only mode and serialises its values.
openpyxl gives typed values, not display texts; dates become their ISO text.
Usage: openpyxl_read.py FILE.xlsx"""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
rows = [list(row) for row in book.worksheets[0].iter_rows(values_only=True)]
text = json.dumps(rows, default=str)
book.close()
print(f"rows={len(rows)} bytes={len(text)}")
