#!/usr/bin/env python3
"""Writes a few small slice files from the documented layout as a starting corpus for
fuzz_slice_file: usage make_slice_seeds.py FOLDER."""
import os
import struct
import sys


def slice_file(nx, ny, version, variations, big=False, data_type=0, atoms=(), data_offset=8192):
    e = ">" if big else "<"
    b = bytearray(8192)

    def put(offset, fmt, value):
        struct.pack_into(e + fmt, b, offset, value)

    put(0, "i", nx)
    put(4, "i", ny)
    put(16, "i", 1)
    b[76:76 + 5] = b"seed\0"
    put(116, "i", version)
    put(120, "i", variations)
    put(128, "i", data_type)
    put(136, "i", data_offset)
    put(140, "i", 4352)
    put(4148, "f", 0.2)
    put(4160, "f", 200.0)
    put(4164, "f", nx * 0.05)
    put(4168, "f", ny * 0.05)
    block = struct.pack(e + "3i", len(atoms), max((len(a[1]) for a in atoms), default=0), 0)
    for (z, positions) in atoms:
        block += struct.pack(e + "i3f", z, 0.0, 0.005, 1.0) + struct.pack(e + "i", len(positions))
        for p in positions:
            block += struct.pack(e + "3f", *p)
        block += struct.pack(e + "i", 1) + bytes(8)
    b[4352:4352 + len(block)] = block
    b = b[:data_offset] + bytes(max(0, data_offset - len(b)))
    for k in range(max(1, variations) * nx * ny):
        b += struct.pack(e + "2f", (k % 7) * 0.25, (k % 3) * 0.125)
    return bytes(b)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "le_structure.sli": slice_file(4, 4, 2012071101, 2, atoms=[(8, [(0.1, 0.2, 0.3)]), (38, [(0.5, 0.5, 0.5)] * 2)]),
        "be_structure.sli": slice_file(4, 2, 2012071101, 1, big=True, atoms=[(14, [(0.25, 0.25, 0.0)])]),
        "potential.sli": slice_file(2, 2, 2012071101, 1, data_type=1),
        "old.sli": slice_file(4, 4, 2010112301, 3),
        "unknown.sli": slice_file(2, 4, 1999, 5),
        "offset.sli": slice_file(2, 2, 2012071101, 1, data_offset=8300),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
