"""Writes the records of a TSV file (header line first) as text cells into a
new workbook with XlsxWriter in constant_memory mode.
Usage: xlsxwriter_write.py RECORDS.tsv OUT.xlsx"""
import sys

import xlsxwriter

book = xlsxwriter.Workbook(sys.argv[2], {"constant_memory": True})
sheet = book.add_worksheet("Data")
rows = 0
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        for col, text in enumerate(line.rstrip("\n").split("\t")):
            if text:
                sheet.write_string(rows, col, text)
        rows += 1
book.close()
print(f"rows={rows}")
