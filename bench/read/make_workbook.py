"""Writes the read benchmark's workbook: 100,000 rows x 20 columns plus a header row.

Deterministic (fixed seed), so every run and every machine reads the same cells.
Usage: make_workbook.py OUT.xlsx [ROWS]
"""
import datetime
import random
import sys

import xlsxwriter

HEADER = [
    "id", "region", "customer", "status", "units", "ratio", "ordered", "discount",
    "amount", "paid", "contact", "quantity", "price", "shipped", "product", "margin",
    "delta", "note", "account", "flag",
]
REGIONS = ["North", "South", "East", "West", "Central", "Coastal", "Highland", "Lowland"]
STATUSES = ["open", "closed", "pending", "shipped", "returned", "cancelled"]
PRODUCTS = [f"Product line {i:03d} / standard edition" for i in range(200)]
NOTES = ["call back", "priority customer", "check address", "gift wrap", "fragile", "invoice by mail"]
WORDS = "amber basalt cedar delta ember fjord garnet harbor indigo juniper kestrel lagoon".split()


def main() -> None:
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    rnd = random.Random(20240611)
    book = xlsxwriter.Workbook(out)
    date_fmt = book.add_format({"num_format": "yyyy-mm-dd"})
    pct_fmt = book.add_format({"num_format": "0.00%"})
    money_fmt = book.add_format({"num_format": "#,##0.00"})
    sheet = book.add_worksheet("Data")
    sheet.write_row(0, 0, HEADER)
    epoch = datetime.date(2015, 1, 1)
    for r in range(1, rows + 1):
        w = rnd.sample(WORDS, 3)
        sheet.write_number(r, 0, r)
        sheet.write_string(r, 1, REGIONS[rnd.randrange(len(REGIONS))])
        sheet.write_string(r, 2, f"Customer {r:06d} {w[0]} {w[1]} {w[2]}")
        sheet.write_string(r, 3, STATUSES[rnd.randrange(len(STATUSES))])
        sheet.write_number(r, 4, rnd.randrange(1_000_000))
        sheet.write_number(r, 5, round(rnd.uniform(-1000, 1000), 6))
        sheet.write_datetime(r, 6, epoch + datetime.timedelta(days=rnd.randrange(3650)), date_fmt)
        sheet.write_number(r, 7, round(rnd.random(), 4), pct_fmt)
        sheet.write_number(r, 8, round(rnd.uniform(0, 5_000_000), 2), money_fmt)
        sheet.write_boolean(r, 9, rnd.random() < 0.5)
        sheet.write_string(r, 10, f"contact.{r:06d}@{w[2]}-mail.example.org")
        sheet.write_number(r, 11, rnd.randrange(1, 500))
        sheet.write_number(r, 12, round(rnd.uniform(0.5, 9999), 2), money_fmt)
        sheet.write_datetime(r, 13, epoch + datetime.timedelta(days=rnd.randrange(3650)), date_fmt)
        sheet.write_string(r, 14, PRODUCTS[rnd.randrange(len(PRODUCTS))])
        sheet.write_number(r, 15, round(rnd.uniform(-0.5, 0.9), 4), pct_fmt)
        sheet.write_number(r, 16, rnd.gauss(0, 1e4))
        if rnd.random() < 0.3:
            sheet.write_string(r, 17, NOTES[rnd.randrange(len(NOTES))])
        sheet.write_number(r, 18, rnd.randrange(10**9, 10**10))
        if rnd.random() < 0.6:
            sheet.write_boolean(r, 19, rnd.random() < 0.5)
    book.close()


if __name__ == "__main__":
    main()
