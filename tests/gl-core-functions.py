#!/usr/bin/env python3
"""Prints, one a line, every function of an OpenGL core profile version by Khronos' registry: what the
features up to that version require (for all profiles or for core), less what the core profile of those
versions removes. Usage: gl-core-functions.py <gl.xml> <version, e.g. 4.1>"""
import sys
import xml.etree.ElementTree as ET

registry, wanted = sys.argv[1], tuple(int(part) for part in sys.argv[2].split("."))
required, removed = set(), set()
for feature in ET.parse(registry).getroot().iter("feature"):
    if feature.get("api") != "gl" or tuple(int(p) for p in feature.get("number").split(".")) > wanted:
        continue
    for block in feature:
        if block.get("profile") not in (None, "core"):
            continue
        names = {command.get("name") for command in block.iter("command")}
        if block.tag == "require":
            required |= names
        elif block.tag == "remove":
            removed |= names
functions = sorted(required - removed)
if not functions:
    sys.exit(f"gl-core-functions: no functions for OpenGL {sys.argv[2]} in {registry}")
print("\n".join(functions))
