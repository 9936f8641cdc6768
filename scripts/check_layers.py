#!/usr/bin/env python3
"""Checks that the source folders depend only downward.

The folders are layers, in this order: base, server, extract, stats, pages,
run. A file in one may include headers of its own folder and of the folders
below it, never of a folder above it (tests beside the code included).
Prints every include that runs upward and exits 1 when there is one.

Usage: check_layers.py [SOURCE_DIR]   (default: the src folder of this tree)
"""

import os
import re
import sys

LAYERS = ["base", "server", "extract", "stats", "pages", "run"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def main() -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    faults = []
    for layer in LAYERS:
        folder = os.path.join(src, layer)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cc")):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if included in LAYERS and LAYERS.index(included) > LAYERS.index(layer):
                    faults.append(f"src/{layer}/{name} includes {included}/ (a higher layer)")
    unknown = [d for d in os.listdir(src)
               if os.path.isdir(os.path.join(src, d)) and d not in LAYERS]
    for d in unknown:
        faults.append(f"src/{d}/ is no layer of {', '.join(LAYERS)}")
    for fault in faults:
        print(fault)
    if not faults:
        print("layers: every include runs downward (" + " < ".join(LAYERS) + ")")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
