"""Writes a compound document (version 3, 512-byte sectors) holding streams at its root."""
import struct

SECTOR = 512
MINI_SECTOR = 64
MINI_CUTOFF = 4096
FREE, END, FAT_SECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NO_STREAM = 0xFFFFFFFF


def _pad(data, size):
    return data + b"\0" * (-len(data) % size)


def _dir_entry(name, kind, start, size, child=NO_STREAM, right=NO_STREAM):
    encoded = (name + "\0").encode("utf-16-le")
    return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1)
            + struct.pack("<III", NO_STREAM, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16
            + struct.pack("<IQ", start, size))


def write(streams):
    """streams: list of (name, bytes). Returns the document's bytes."""
    # Siblings ordered as the format compares names: shorter first, then upper-case code units.
    streams = sorted(streams, key=lambda s: (len(s[0]), s[0].upper()))
    sectors = []          # contents of the regular sectors, in order
    fat = []

    def add_chain(data):
        if not data:
            return END
        start = len(sectors)
        blocks = [data[i:i + SECTOR] for i in range(0, len(data), SECTOR)]
        for i, block in enumerate(blocks):
            sectors.append(_pad(block, SECTOR))
            fat.append(start + i + 1 if i + 1 < len(blocks) else END)
        return start

    mini_stream, mini_fat, starts = b"", [], []
    for name, data in streams:
        if len(data) < MINI_CUTOFF:
            first = len(mini_stream) // MINI_SECTOR
            count = max(1, -(-len(data) // MINI_SECTOR)) if data else 0
            mini_fat += [first + i + 1 if i + 1 < count else END for i in range(count)]
            mini_stream += _pad(data, MINI_SECTOR)
            starts.append(first if data else END)
        else:
            starts.append(add_chain(data))
    mini_stream_start = add_chain(mini_stream)
    mini_fat_bytes = b"".join(struct.pack("<I", v) for v in mini_fat)
    mini_fat_start = add_chain(mini_fat_bytes)

    entries = [_dir_entry("Root Entry", 5, mini_stream_start, len(mini_stream), child=1 if streams else NO_STREAM)]
    for i, (name, data) in enumerate(streams):
        right = i + 2 if i + 1 < len(streams) else NO_STREAM
        entries.append(_dir_entry(name, 2, starts[i], len(data), right=right))
    directory = b"".join(entries)
    directory_start = add_chain(_pad(directory, SECTOR))

    # The FAT describes itself too: grow it until its own sectors fit.
    fat_count = 1
    while (len(sectors) + fat_count) > fat_count * (SECTOR // 4):
        fat_count += 1
    assert fat_count <= 109, "document too large for the header's allocation table list"
    fat_start = len(sectors)
    fat += [FAT_SECT] * fat_count
    fat += [FREE] * (fat_count * (SECTOR // 4) - len(fat))
    fat_bytes = b"".join(struct.pack("<I", v) for v in fat)
    for i in range(fat_count):
        sectors.append(fat_bytes[i * SECTOR:(i + 1) * SECTOR])

    difat = [fat_start + i for i in range(fat_count)] + [FREE] * (109 - fat_count)
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, fat_count, directory_start, 0, MINI_CUTOFF,
                            mini_fat_start, -(-len(mini_fat_bytes) // SECTOR), END, 0)
              + b"".join(struct.pack("<I", v) for v in difat))
    assert len(header) == SECTOR
    return header + b"".join(sectors)
