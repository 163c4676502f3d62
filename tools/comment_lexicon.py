#!/usr/bin/env python3
"""Writes a lexicon of one comment line, for a language whose converter reads
every word without one (no package ships a pronunciation lexicon for it).

usage: comment_lexicon.py OUT TEXT
"""
import os
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out, text = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    part = out + ".part"
    try:
        with open(part, "w", encoding="utf-8", newline="\n") as f:
            f.write("# " + text + "\n")
        os.replace(part, out)
    except BaseException:
        if os.path.exists(part):
            os.remove(part)
        raise


if __name__ == "__main__":
    main()
