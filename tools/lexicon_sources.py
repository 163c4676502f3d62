"""The readers and the writer that the lexicon builders share: FreeDict's
dictd files, gruut's lexicon database, the converter's syllables and stress
(the build program lexicon_stress), and "word TAB IPA" lines written through
a ".part" file."""
import gzip
import os
import sqlite3
import subprocess
from collections import Counter

B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def write_atomically(path, lines):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    part = path + ".part"
    with open(part, "w", encoding="utf-8", newline="\n") as out:
        for line in lines:
            out.write(line + "\n")
    os.replace(part, path)


def report(name, read, kept, dropped):
    reasons = ", ".join(f"{n} {why}" for why, n in sorted(dropped.items())) or "none"
    print(f"{name}: {read} entries read, {kept} kept; dropped: {reasons}")


def report_stressed(name, total, unmarked):
    reasons = ", ".join(f"{n} {why}" for why, n in sorted(unmarked.items())) or "none"
    print(f"{name}: {total - sum(unmarked.values())} of {total} entries carry a stress mark; without one: {reasons}")


def b64_number(text):
    value = 0
    for c in text:
        value = value * 64 + B64.index(c)
    return value


def headword_lines(index, dictionary):
    """The first line of every entry a FreeDict index names, in the dictionary's order."""
    with gzip.open(dictionary, "rb") as f:
        data = f.read()
    entries = set()
    with open(index, encoding="utf-8") as idx:
        for line in idx:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3 or fields[0].startswith("00database"):
                continue
            entries.add((b64_number(fields[1]), b64_number(fields[2])))
    for offset, length in sorted(entries):
        yield data[offset:offset + length].decode("utf-8").split("\n", 1)[0]


def gruut_lexicon(database, ipa_of, refused=lambda word: None):
    """The "word TAB IPA" lines of each word's first pronunciation in a gruut
    lexicon, in its order, with the count of rows and why the others were
    dropped; ipa_of turns the phonemes into IPA, refused names what is wrong
    with a word, or None."""
    db = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    try:
        rows = db.execute("SELECT word, pron_order, phonemes FROM word_phonemes ORDER BY id").fetchall()
    finally:
        db.close()
    lines, dropped, seen = [], Counter(), set()
    for word, order, phonemes in rows:
        why = refused(word)
        if why:
            dropped[why] += 1
            continue
        if order != 0:
            dropped["later pronunciations"] += 1
            continue
        if word in seen:
            dropped["repeated words"] += 1
            continue
        seen.add(word)
        lines.append(f"{word}\t{ipa_of(phonemes)}")
    return len(rows), lines, dropped


def gruut_alignments(database):
    """Each word's letters paired with its phonemes, from gruut's g2p_alignments
    table: a list of (letters, phonemes) groups ("c}k a}ɐ s}z a}ɐ" for casa;
    "|" joins the letters or phonemes of one group, "_" stands for none)."""
    db = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    try:
        rows = db.execute("SELECT word, alignment FROM g2p_alignments ORDER BY id").fetchall()
    finally:
        db.close()
    alignments = {}
    for word, alignment in rows:
        groups = []
        for group in alignment.split():
            letters, _, phonemes = group.partition("}")
            groups.append(([c for c in letters.split("|") if c not in ("", "_")],
                           [p for p in phonemes.split("|") if p not in ("", "_")]))
        alignments.setdefault(word, groups)
    return alignments


FUNCTION_WORD = "function word"


def rule_syllables(tool, language, words):
    """Per word, as the converter's letter rules cut it: its syllables as
    (begin, end) ranges of code points and the indexes of the stressed ones;
    FUNCTION_WORD for a function word the converter writes without a mark;
    None for a word the rules cannot cut (a Portuguese one holding letters
    they do not read)."""
    feed = "".join(word + "\n" for word in words).encode("utf-8")
    lines = subprocess.run([tool, language], input=feed, capture_output=True, check=True).stdout.decode("utf-8")
    lines = lines.split("\n")[:-1]
    if len(lines) != len(words):
        raise RuntimeError(f"lexicon_stress: {len(lines)} lines for {len(words)} words")
    found = []
    for line in lines:
        if line == "-":
            found.append(FUNCTION_WORD)
        elif not line:
            found.append(None)
        else:
            ranges, stressed = [], []
            for k, item in enumerate(line.split()):
                if item.startswith("*"):
                    stressed.append(k)
                begin, end = item.lstrip("*").split("-")
                ranges.append((int(begin), int(end)))
            found.append((ranges, stressed))
    return found
