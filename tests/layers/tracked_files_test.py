"""No compiled Python file is kept in the repository: a running test writes them beside its
script, and one added by mistake goes stale with every change to the script. A tracked one fails
this test, named by its path. Outside a git checkout (a source archive) there is nothing to check."""

import pathlib
import re
import subprocess
import sys

COMPILED = re.compile(r"(^|/)__pycache__/|\.py[cod]$")
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test


def compiled_files(paths):
    return [path for path in paths if COMPILED.search(path)]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError) as error:
        print("not a git checkout, nothing to check: %s" % error)
        return SKIPPED
    paths = [path for path in listed.stdout.decode("utf-8", "replace").split("\0") if path]
    # The listing itself must see the tree: this very script is tracked.
    if "tests/layers/tracked_files_test.py" not in paths:
        print("the listing of %s does not hold this test; wrong root?" % root)
        return 1
    found = compiled_files(paths)
    for path in found:
        print("%s: a compiled Python file is tracked (git rm --cached it)" % path)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
