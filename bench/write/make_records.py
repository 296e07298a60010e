"""Writes the write benchmark's records, 10 text members each, as JSON (a list
of objects, the shape the write route takes) and as TSV with a header line.
Deterministic (fixed seed). Usage: make_records.py COUNT OUT.json OUT.tsv"""
import json
import random
import sys

FIRST = ["Ada", "Bruno", "Chiara", "Dmitri", "Elif", "Farah", "Goran", "Hana", "Ivo", "Jun",
         "Kofi", "Lena", "Mateo", "Nadia", "Oskar", "Priya", "Quentin", "Rosa", "Sven", "Tala"]
LAST = ["Abara", "Berg", "Costa", "Dubois", "Engel", "Fischer", "Garcia", "Horvat", "Ito", "Jensen",
        "Kowalski", "Larsen", "Moreau", "Novak", "Okafor", "Petrov", "Quinn", "Rossi", "Silva", "Tanaka"]
CITIES = [f"City {c}" for c in "Aachen Bergen Cork Dijon Essen Faro Genoa Haarlem Izmir Jena Kiel Lille".split()]
COUNTRIES = ["Austria", "Belgium", "Croatia", "Denmark", "Estonia", "France", "Germany", "Hungary"]
STATUSES = ["new", "active", "suspended", "closed", "archived"]
NOTES = ["", "", "", "call before delivery", "prefers email", "VIP", "invoice monthly", "check VAT number"]
MEMBERS = ["id", "name", "email", "city", "country", "code", "amount", "date", "status", "note"]


def records(count):
    rnd = random.Random(7)
    for i in range(1, count + 1):
        yield {
            "id": str(i),
            "name": f"{rnd.choice(FIRST)} {rnd.choice(LAST)}",
            "email": f"user{i:06d}@example.com",
            "city": rnd.choice(CITIES),
            "country": rnd.choice(COUNTRIES),
            "code": f"C-{rnd.randrange(10**7):07d}",
            "amount": f"{rnd.uniform(0, 100000):.2f}",
            "date": f"{rnd.randrange(2015, 2025)}-{rnd.randrange(1, 13):02d}-{rnd.randrange(1, 29):02d}",
            "status": rnd.choice(STATUSES),
            "note": rnd.choice(NOTES),
        }


def main():
    count, json_path, tsv_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rows = list(records(count))
    with open(json_path, "w") as f:
        json.dump(rows, f, separators=(",", ":"))
    with open(tsv_path, "w") as f:
        f.write("\t".join(MEMBERS) + "\n")
        for r in rows:
            f.write("\t".join(r[m] for m in MEMBERS) + "\n")


if __name__ == "__main__":
    main()
