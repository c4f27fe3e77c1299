"""The layers include only themselves and the layers below: platform <- common <- app. A file that
includes upwards fails this test, naming the file, the line and the include."""

import pathlib
import re
import sys

LAYERS = ["platform", "common", "app"]  # each may include itself and those before it
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]*"')


def upward_includes(root):
    found = []
    for rank, layer in enumerate(LAYERS):
        allowed = set(LAYERS[: rank + 1])
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in LAYERS and match.group(1) not in allowed:
                    found.append("%s:%d: %s includes %s" % (path.relative_to(root), number, layer, line.strip()))
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    found = upward_includes(root)
    for line in found:
        print(line)
    # The check itself must see the tree: a layer with no sources means a wrong root.
    if not all(any((root / layer).rglob("*.cpp")) for layer in LAYERS):
        print("no sources found under %s" % root)
        return 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
