#!/usr/bin/python3
"""Writes the read benchmark's workbook: ROWS rows of COLS columns, half texts, half numbers."""
import sys

import xlsxwriter

path = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
cols = int(sys.argv[3]) if len(sys.argv) > 3 else 20

workbook = xlsxwriter.Workbook(path)
sheet = workbook.add_worksheet("Data")
sheet.write_row(0, 0, [f"column {c}" for c in range(cols)])
for r in range(1, rows):
    sheet.write_row(r, 0, [f"text {r % 997}-{c}" if c % 2 == 0 else r * 0.25 + c for c in range(cols)])
workbook.close()
