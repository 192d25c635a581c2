"""The manifest of a folder of separation material (manifest.txt), which evaluate.py reads."""

import os


def read_manifest(folder):
    """The mixes FOLDER/manifest.txt lists: [(name, seconds, role)], in its order."""
    mixes = []
    with open(os.path.join(folder, "manifest.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, seconds, role = line.split()
                mixes.append((name, float(seconds), role))
    return mixes


def write_manifest(outdir, written, order):
    """Rewrites OUTDIR/manifest.txt with the mixes just written ({name: (seconds, role)}),
    keeping entries for others already listed, in the order of the names in ORDER."""
    path = os.path.join(outdir, "manifest.txt")
    entries = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) == 3 and not line.startswith("#"):
                    entries[fields[0]] = (fields[1], fields[2])
    entries.update(written)
    with open(path, "w") as f:
        f.write("# name\tseconds\trole\n")
        for name in order:
            if name in entries:
                f.write("%s\t%s\t%s\n" % (name, entries[name][0], entries[name][1]))
