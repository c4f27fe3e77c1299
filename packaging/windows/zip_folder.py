"""zip_folder.py ZIP FOLDER [HIDDEN...]: packs FOLDER (as the zip's one top folder) the way a
Windows archiver does: each entry made on "MS-DOS", its attribute byte in the low bits of the
external attributes, so that an extractor on Windows gives the files and folders their
attributes. The folders named HIDDEN (relative to FOLDER) carry the hidden attribute; names are
UTF-8 with the zip's UTF-8 flag."""

import os
import sys
import time
import zipfile

DIRECTORY = 0x10
ARCHIVE = 0x20
HIDDEN = 0x02


def entry(name, attributes, mtime):
    info = zipfile.ZipInfo(name, time.localtime(mtime)[:6])
    info.create_system = 0
    info.external_attr = attributes
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    zip_path, folder, *hidden = sys.argv[1:]
    folder = os.path.normpath(folder)
    top = os.path.basename(folder)
    hidden = {os.path.normpath(h) for h in hidden}
    for h in hidden:
        if not os.path.isdir(os.path.join(folder, h)):
            sys.exit("zip_folder.py: no folder %s in %s" % (h, folder))
    with zipfile.ZipFile(zip_path, "w", compresslevel=9) as archive:
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames.sort()
            relative = os.path.relpath(dirpath, folder)
            inside = "" if relative == "." else relative.replace(os.sep, "/") + "/"
            attributes = DIRECTORY | (HIDDEN if os.path.normpath(relative) in hidden else 0)
            archive.writestr(entry(top + "/" + inside, attributes, os.stat(dirpath).st_mtime), b"")
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                with open(path, "rb") as data:
                    archive.writestr(entry(top + "/" + inside + name, ARCHIVE, os.stat(path).st_mtime), data.read())


if __name__ == "__main__":
    main()
