#!/usr/bin/env python3
"""Checks the embedded code signature of a thin 64-bit Mach-O file as macOS does before it runs a page:
a code directory whose hash of every page up to its code limit matches the file, with the limit at the
signature itself. Usage: check-code-signature.py <file>"""
import hashlib
import struct
import sys

LC_CODE_SIGNATURE = 0x1D
HASHES = {1: hashlib.sha1, 2: hashlib.sha256}

path = sys.argv[1]
data = open(path, "rb").read()
if struct.unpack_from("<I", data, 0)[0] != 0xFEEDFACF:
    sys.exit(f"{path}: not a thin 64-bit Mach-O file")
ncmds = struct.unpack_from("<I", data, 16)[0]
pos, signature = 32, None
for _ in range(ncmds):
    cmd, cmdsize = struct.unpack_from("<II", data, pos)
    if cmd == LC_CODE_SIGNATURE:
        signature = struct.unpack_from("<II", data, pos + 8)
    pos += cmdsize
if signature is None:
    sys.exit(f"{path}: no code signature")
sig_off, _ = signature
magic, _, count = struct.unpack_from(">III", data, sig_off)
if magic != 0xFADE0CC0:
    sys.exit(f"{path}: the signature is no embedded signature")
directories = 0
for i in range(count):
    _, blob = struct.unpack_from(">II", data, sig_off + 12 + 8 * i)
    cd = sig_off + blob
    if struct.unpack_from(">I", data, cd)[0] != 0xFADE0C02:
        continue
    directories += 1
    hash_offset, _, _, slots, limit = struct.unpack_from(">IIIII", data, cd + 16)
    size, kind, _, page_log2 = struct.unpack_from(">BBBB", data, cd + 36)
    if kind not in HASHES:
        sys.exit(f"{path}: unknown hash type {kind}")
    if limit != sig_off:
        sys.exit(f"{path}: the signature covers {limit} bytes, not the {sig_off} before it")
    page = 1 << page_log2
    if slots != (limit + page - 1) // page:
        sys.exit(f"{path}: {slots} page hashes for {limit} bytes")
    for slot in range(slots):
        start = slot * page
        expected = data[cd + hash_offset + slot * size:cd + hash_offset + (slot + 1) * size]
        if HASHES[kind](data[start:min(start + page, limit)]).digest()[:size] != expected:
            sys.exit(f"{path}: page {slot} does not match its hash in the signature")
if not directories:
    sys.exit(f"{path}: the signature has no code directory")
print(f"{path}: code signature matches all {slots} pages")
