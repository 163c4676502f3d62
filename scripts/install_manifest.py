"""The installation's manifest.json, for scripts/install.

    install_manifest.py write ROOT VERSION   (relative paths on standard input)
    install_manifest.py paths MANIFEST       (the paths it lists, one a line)

`write` lists each file with its size and SHA-256 and no address (the
project publishes no files), into manifest.json.part, then renames it into
place. `paths` prints nothing for a manifest it cannot read.
"""
import hashlib
import json
import os
import sys


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write(root, version):
    files = []
    for line in sys.stdin:
        rel = line.rstrip("\n")
        if not rel:
            continue
        path = os.path.join(root, rel)
        files.append({"path": rel, "bytes": os.path.getsize(path), "sha256": sha256_of(path)})
    target = os.path.join(root, "manifest.json")
    with open(target + ".part", "w", encoding="utf-8") as out:
        json.dump({"version": version, "files": files}, out, indent=2)
        out.write("\n")
        out.flush()
        os.fsync(out.fileno())
    os.replace(target + ".part", target)


def paths(manifest):
    try:
        with open(manifest, "rb") as f:
            data = json.loads(f.read().decode("utf-8-sig"))
    except (OSError, ValueError):
        return
    entries = data.get("files") if isinstance(data, dict) else None
    for entry in entries if isinstance(entries, list) else []:
        rel = entry.get("path") if isinstance(entry, dict) else None
        if isinstance(rel, str) and rel and "\n" not in rel:
            print(rel)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "paths":
        paths(sys.argv[2])
    else:
        sys.exit("install_manifest.py: usage: write ROOT VERSION | paths MANIFEST")


main()
