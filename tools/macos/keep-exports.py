#!/usr/bin/env python3
"""Leaves a Mach-O dynamic library exporting only the named symbols, then renews its ad-hoc code
signature, if it has one, over the changed bytes.

zig 0.11's Mach-O linker has no exported-symbols list and exports every symbol of default visibility,
which includes the whole of libc++abi and compiler-rt as it links them in. dyld and dlsym find a
library's symbols through its export trie only, so the trie is rewritten in place to hold just the named
symbols, with the flags and addresses the linker gave them.

Usage: keep-exports.py <file> <symbol>...   (symbols as Mach-O names, e.g. _plugMain)
"""
import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
LC_CODE_SIGNATURE = 0x1D
LC_DYLD_INFO_ONLY = 0x80000022
LC_DYLD_EXPORTS_TRIE = 0x80000033
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
HASHES = {1: hashlib.sha1, 2: hashlib.sha256}


def fail(message):
    sys.exit(f"keep-exports: {message}")


def read_uleb(data, pos):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def uleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def trie_entries(trie):
    """Every exported name with the raw bytes of its terminal (flags and address)."""
    entries = {}
    stack = [(0, b"")]
    while stack:
        node, prefix = stack.pop()
        size, pos = read_uleb(trie, node)
        if size:
            entries[prefix.decode()] = bytes(trie[pos:pos + size])
        pos += size
        children = trie[pos]
        pos += 1
        for _ in range(children):
            end = trie.index(0, pos)
            edge = trie[pos:end]
            child, pos = read_uleb(trie, end + 1)
            stack.append((child, prefix + edge))
    return entries


def build_trie(entries):
    """A root with one edge per name straight to its terminal node; child offsets settle in a few passes."""
    names = sorted(entries)
    offsets = [0] * len(names)
    while True:
        root = bytearray(b"\x00") + bytes([len(names)])
        for name, offset in zip(names, offsets):
            root += name.encode() + b"\x00" + uleb(offset)
        nodes = bytearray()
        placed = []
        for name in names:
            placed.append(len(root) + len(nodes))
            terminal = entries[name]
            nodes += uleb(len(terminal)) + terminal + b"\x00"
        if placed == offsets:
            return bytes(root + nodes)
        offsets = placed


def renew_signature(data, sig_off):
    superblob = data[sig_off:]
    magic, _, count = struct.unpack_from(">III", superblob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        fail("the code signature is not an embedded signature")
    for i in range(count):
        _, blob_off = struct.unpack_from(">II", superblob, 12 + 8 * i)
        cd = sig_off + blob_off
        if struct.unpack_from(">I", data, cd)[0] != CSMAGIC_CODEDIRECTORY:
            continue
        hash_offset, _, _, n_code_slots, code_limit = struct.unpack_from(">IIIII", data, cd + 16)
        hash_size, hash_type, _, page_log2 = struct.unpack_from(">BBBB", data, cd + 36)
        if hash_type not in HASHES:
            fail(f"unknown hash type {hash_type} in the code directory")
        page = 1 << page_log2
        for slot in range(n_code_slots):
            start = slot * page
            digest = HASHES[hash_type](data[start:min(start + page, code_limit)]).digest()[:hash_size]
            at = cd + hash_offset + slot * hash_size
            data[at:at + hash_size] = digest


def main():
    if len(sys.argv) < 3:
        fail("usage: keep-exports.py <file> <symbol>...")
    path, wanted = sys.argv[1], sys.argv[2:]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    magic, _, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    if magic != MH_MAGIC_64:
        fail(f"{path} is not a 64-bit Mach-O file of this byte order")
    trie_off = trie_size = sig_off = None
    pos = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", data, pos)
        if cmd == LC_DYLD_INFO_ONLY:
            trie_off, trie_size = struct.unpack_from("<II", data, pos + 40)
        elif cmd == LC_DYLD_EXPORTS_TRIE:
            trie_off, trie_size = struct.unpack_from("<II", data, pos + 8)
        elif cmd == LC_CODE_SIGNATURE:
            sig_off = struct.unpack_from("<I", data, pos + 8)[0]
        pos += cmdsize
    if trie_off is None:
        fail(f"{path} has no export trie")
    entries = trie_entries(data[trie_off:trie_off + trie_size])
    missing = [name for name in wanted if name not in entries]
    if missing:
        fail(f"{path} does not export {' '.join(missing)}")
    trie = build_trie({name: entries[name] for name in wanted})
    if len(trie) > trie_size:
        fail("the new export trie does not fit where the old one was")
    # The trie is read from its root, so the zeros after the new one are never reached.
    data[trie_off:trie_off + trie_size] = trie + bytes(trie_size - len(trie))
    if sig_off is not None:
        renew_signature(data, sig_off)
    with open(path, "wb") as f:
        f.write(data)


main()
