#!/usr/bin/python3
"""Makes the ZIP fixtures of the package tests with an independent writer (Python's zipfile).

    /usr/bin/python3 tests/tools/make_zip_fixtures.py tests/data/fixtures
"""
import io
import os
import sys
import zipfile

PARTS = [
    ("[Content_Types].xml", b'<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
     zipfile.ZIP_DEFLATED),
    ("xl/stored.bin", bytes(range(256)) * 4, zipfile.ZIP_STORED),
    ("xl/deflated.xml", b"<a>" + b"<b>text</b>" * 2000 + b"</a>", zipfile.ZIP_DEFLATED),
    ("xl/empty.xml", b"", zipfile.ZIP_DEFLATED),
]


class Unseekable(io.RawIOBase):
    """A sink without seek, which makes zipfile write data descriptors."""
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def write_parts(sink, zip64=False):
    z = zipfile.ZipFile(sink, "w")
    z.writestr(zipfile.ZipInfo("xl/"), b"")  # a directory entry, which is no part
    for name, data, method in PARTS:
        info = zipfile.ZipInfo(name)
        info.compress_type = method
        with z.open(info, "w", force_zip64=zip64) as part:
            part.write(data)
    saved = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    if zip64:
        # Lowered limits make the directory carry ZIP64 extra fields, the ZIP64 end record and its locator.
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 1, 1
    z.close()
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved


def main(folder):
    out = io.BytesIO()
    write_parts(out, zip64=True)
    with open(os.path.join(folder, "zip64.zip"), "wb") as f:
        f.write(out.getvalue())

    sink = Unseekable()
    write_parts(sink)
    with open(os.path.join(folder, "data-descriptors.zip"), "wb") as f:
        f.write(bytes(sink.data))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/fixtures")
