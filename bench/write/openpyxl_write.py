"""Writes the records of a TSV file (header line first) as text cells into a
new workbook with openpyxl in write-only mode.
Usage: openpyxl_write.py RECORDS.tsv OUT.xlsx"""
import sys

import openpyxl

book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Data")
rows = 0
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        sheet.append([text or None for text in line.rstrip("\n").split("\t")])
        rows += 1
book.save(sys.argv[2])
print(f"rows={rows}")
