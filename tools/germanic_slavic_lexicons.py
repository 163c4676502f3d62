"""Builds the German, Dutch and Russian G2P lexicons ("word TAB IPA" lines)
from the registry packages in the dependency cache, and prints what was read,
kept and dropped.

  germanic_slavic_lexicons.py german <freedict .index> <freedict .dict.dz> <out.tsv>
  germanic_slavic_lexicons.py dutch <freedict .index> <freedict .dict.dz> <out.tsv> <stressed.txt>
  germanic_slavic_lexicons.py russian <gruut lexicon.db> <out.tsv>
  germanic_slavic_lexicons.py turkish <freedict .index> <freedict .dict.dz> <words.tsv>
  germanic_slavic_lexicons.py ukrainian <hunspell .dic> <words.tsv>

The last two write the benchmark's word lists ("word TAB IPA", the IPA empty
where the source has none).
"""
import gzip
import os
import re
import sqlite3
import sys
import unicodedata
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


def b64_number(text):
    value = 0
    for c in text:
        value = value * 64 + B64.index(c)
    return value


def headword_lines(index, dictionary):
    """The first line of every entry the index names, in the dictionary's order."""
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


# A headword line: the headword (which may itself hold " / " between
# spellings), its /IPA/, then perhaps an abbreviation with its own /IPA/ in
# parentheses and the grammar in angle brackets.
HEADWORD_LINE = re.compile(r"^(.*) /([^/]*)/(?: \([^()]*\))*(?: <[^<>]*>)?\s*$")


def headword_and_pronunciation(first):
    """The entry's headword and the /.../ right after it, or None."""
    m = HEADWORD_LINE.match(first)
    return (m.group(1).strip(), m.group(2).strip()) if m else None


def german(index, dictionary, target):
    read, lines, dropped, seen = 0, [], Counter(), set()
    for first in headword_lines(index, dictionary):
        read += 1
        found = headword_and_pronunciation(first)
        if found is None:
            dropped["without IPA after the headword"] += 1
            continue
        word, ipa = found
        if " " in word:
            dropped["headwords holding a space"] += 1
            continue
        if "?" in ipa:
            dropped["pronunciations holding '?'"] += 1
            continue
        if word in seen:
            dropped["later lines of a headword"] += 1
            continue
        seen.add(word)
        lines.append(f"{word}\t{ipa}")
    write_atomically(target, lines)
    report("de/dict.tsv", read, len(lines), dropped)


def dutch_ipa_is_clean(ipa):
    for c in ipa:
        if c in "ːˈˌ ":
            continue
        category = unicodedata.category(c)
        if category.startswith("L") or category in ("Mn", "Mc", "Me"):
            continue
        return False
    return True


def dutch(index, dictionary, target, stressed_list):
    read, lines, stressed, dropped, seen = 0, [], [], Counter(), set()
    for first in headword_lines(index, dictionary):
        read += 1
        found = headword_and_pronunciation(first)
        if found is None:
            dropped["without IPA after the headword"] += 1
            continue
        headword, raw = found
        word = headword.strip().replace("\u2010", "-")
        ipa = raw.replace("ɤ°", "ɣ").replace("˘", "").replace("g", "ɡ")
        if " " in word:
            dropped["headwords holding a space"] += 1
            continue
        if not dutch_ipa_is_clean(ipa):
            dropped["pronunciations holding other signs"] += 1
            continue
        if word in seen:
            dropped["later lines of a headword"] += 1
            continue
        seen.add(word)
        lines.append(f"{word}\t{ipa}")
        if "ˈ" in ipa or "ˌ" in ipa:
            stressed.append(word)
    write_atomically(target, lines)
    write_atomically(stressed_list, stressed)
    report("nl/dict.tsv", read, len(lines), dropped)
    print(f"nl/dict.tsv: {len(stressed)} entries came with stress marks")


RUSSIAN_VOWELS = set("aeiouɨ")


def russian_ipa(phonemes):
    out, marks = [], 0
    for phone in phonemes.split():
        if len(phone) == 2 and phone[1] == "ː" and phone[0] in RUSSIAN_VOWELS:
            out.append(("ˈ" if marks == 0 else "ˌ") + phone[0])
            marks += 1
        else:
            out.append(phone)
    return "".join(out)


def russian(database, target):
    db = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    rows = db.execute("SELECT word, pron_order, phonemes FROM word_phonemes ORDER BY id").fetchall()
    db.close()
    lines, dropped, seen = [], Counter(), set()
    for word, order, phonemes in rows:
        if re.search(r"\(\d+\)$", word):
            dropped["variant headwords"] += 1
            continue
        if order != 0:
            dropped["later pronunciations"] += 1
            continue
        if word in seen:
            dropped["repeated words"] += 1
            continue
        seen.add(word)
        lines.append(f"{word}\t{russian_ipa(phonemes)}")
    write_atomically(target, lines)
    report("ru/dict.tsv", len(rows), len(lines), dropped)


def turkish(index, dictionary, target):
    read, lines, dropped, seen = 0, [], Counter(), set()
    for first in headword_lines(index, dictionary):
        read += 1
        found = headword_and_pronunciation(first)
        if found is None:
            dropped["without IPA after the headword"] += 1
            continue
        word, ipa = found
        if " " in word:
            dropped["headwords holding a space"] += 1
            continue
        if word in seen:
            dropped["later lines of a headword"] += 1
            continue
        seen.add(word)
        lines.append(f"{word}\t{ipa}")
    write_atomically(target, lines)
    report("tr/words.tsv", read, len(lines), dropped)


def ukrainian(dic, target):
    read, lines, dropped, seen = 0, [], Counter(), set()
    with open(dic, encoding="utf-8") as f:
        next(f)  # the count of stems
        for raw in f:
            read += 1
            stem = raw.rstrip("\n").split("/", 1)[0].strip()
            if not stem or " " in stem:
                dropped["empty or holding a space"] += 1
                continue
            if stem in seen:
                dropped["repeated stems"] += 1
                continue
            seen.add(stem)
            lines.append(f"{stem}\t")
    write_atomically(target, lines)
    report("uk/words.tsv", read, len(lines), dropped)


if __name__ == "__main__":
    mode, args = sys.argv[1], sys.argv[2:]
    {"german": german, "dutch": dutch, "russian": russian, "turkish": turkish, "ukrainian": ukrainian}[mode](*args)
