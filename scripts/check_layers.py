#!/usr/bin/env python3
"""Checks that the source folders depend only downward.

The folders are layers, in this order: base, server, extract, stats, pages,
run. A file in one may include headers of its own folder and of the folders
below it, never of a folder above it (tests beside the code included).
Inside a folder the files include each other without a circle: a.h and a.cc
count as one file a, and no a includes a b that, through the files of the
folder, includes a again. Prints every include that runs upward and a circle
of each folder that has one, and exits 1 when there is either.

Usage: check_layers.py [SOURCE_DIR]   (default: the src folder of this tree)
"""

import os
import re
import sys

LAYERS = ["base", "server", "extract", "stats", "pages", "run"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([a-z_0-9]+)\.h"', re.M)


def circle_in(graph):
    """One circle of the graph (a list of its nodes, the first repeated at
    its end), or None when there is none."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path)
                if found:
                    return found
        path.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main() -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    faults = []
    for layer in LAYERS:
        folder = os.path.join(src, layer)
        # The files of the folder by their stem (a.h and a.cc are one), each
        # with the stems of the folder it includes.
        graph = {}
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cc")):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            stem = os.path.splitext(name)[0]
            graph.setdefault(stem, set())
            for included, header in INCLUDE.findall(text):
                if included in LAYERS and LAYERS.index(included) > LAYERS.index(layer):
                    faults.append(f"src/{layer}/{name} includes {included}/ (a higher layer)")
                if included == layer and header != stem:
                    graph[stem].add(header)
        circle = circle_in(graph)
        if circle:
            faults.append(f"src/{layer}/ has an include circle: " + " -> ".join(circle))
    unknown = [d for d in os.listdir(src)
               if os.path.isdir(os.path.join(src, d)) and d not in LAYERS]
    for d in unknown:
        faults.append(f"src/{d}/ is no layer of {', '.join(LAYERS)}")
    for fault in faults:
        print(fault)
    if not faults:
        print("layers: every include runs downward (" + " < ".join(LAYERS) + "),"
              " with no circle inside a folder")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
