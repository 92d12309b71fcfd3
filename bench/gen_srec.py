#!/usr/bin/env python3
"""Writes a Motorola S-record file of SIZE bytes of seeded random data from
address 0: S3 (or S2) records of 32 data bytes and the matching end record.

With --gap F the middle F of the range has no records: the decoded image
holds 0xFF there.

Usage: gen_srec.py SIZE OUT [--s2] [--seed N] [--gap F]"""
import argparse
import random


def record(kind, address, data, address_length):
    body = bytes([address_length + len(data) + 1]) + address.to_bytes(address_length, "big") + data
    check = 0xFF - (sum(body) & 0xFF)
    return "S%d%s%02X\r\n" % (kind, body.hex().upper(), check)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("size", type=int)
    parser.add_argument("out")
    parser.add_argument("--s2", action="store_true")
    parser.add_argument("--seed", type=int, default=9)
    parser.add_argument("--gap", type=float, default=0.0)
    args = parser.parse_args()
    gap_start = int(args.size * (1 - args.gap) / 2) // 32 * 32
    gap_end = gap_start + int(args.size * args.gap) // 32 * 32
    rng = random.Random(args.seed)
    data = bytes(rng.getrandbits(8) for _ in range(args.size))
    kind, end, length = (2, 8, 3) if args.s2 else (3, 7, 4)
    lines = []
    for address in range(0, args.size, 32):
        if gap_start <= address < gap_end:
            continue
        lines.append(record(kind, address, data[address:address + 32], length))
    lines.append(record(end, 0, b"", length))
    with open(args.out, "w", newline="") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
