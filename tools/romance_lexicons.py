"""Builds the Italian and Portuguese G2P lexicons ("word TAB IPA" lines) from
the registry packages in the dependency cache, and prints what was read,
kept and dropped.

  romance_lexicons.py italian <festlex-ifd lex.out> <out.tsv>
  romance_lexicons.py freedict <freedict .index> <freedict .dict.dz> <out.tsv>
  romance_lexicons.py gruut <gruut lexicon.db> <out.tsv>
"""
import os
import re
import sys
from collections import Counter

from lexicon_sources import gruut_lexicon, headword_lines, report, write_atomically

# festlex-ifd phones; a vowel written with "1" is the stressed one.
IFD_PHONES = {
    "a": "a", "e": "e", "i": "i", "o": "o", "u": "u", "E": "ɛ", "O": "ɔ",
    "p": "p", "b": "b", "t": "t", "d": "d", "k": "k", "g": "ɡ", "f": "f", "v": "v",
    "s": "s", "z": "z", "m": "m", "n": "n", "l": "l", "r": "r", "j": "j", "w": "w",
    "S": "ʃ", "tS": "t͡ʃ", "dZ": "d͡ʒ", "ts": "t͡s", "dz": "d͡z", "L": "ʎ", "J": "ɲ",
    "ng": "ŋ", "nf": "ɱ",
}
IFD_VOWELS = set("aeiouEO")
IFD_ENTRY = re.compile(r'^\("((?:[^"\\]|\\.)*)" \S+ \((.*)\)\)\s*$')
IFD_SYLLABLE = re.compile(r"\(\(([^()]*)\) \d\)")


def ifd_ipa(body):
    out = []
    for syllable in IFD_SYLLABLE.findall(body):
        for phone in syllable.split():
            stressed = phone.endswith("1") and phone[:-1] in IFD_VOWELS
            base = phone[:-1] if stressed else phone
            if base not in IFD_PHONES:
                return None
            out.append(("ˈ" if stressed else "") + IFD_PHONES[base])
    return "".join(out) if out else None


def italian(source, target):
    read, seen, lines, dropped = 0, set(), [], Counter()
    with open(source, encoding="latin-1") as lex:
        for raw in lex:
            m = IFD_ENTRY.match(raw)
            if not m:
                if raw.strip() and raw.strip() != "MNCL":
                    dropped["unreadable lines"] += 1
                continue
            read += 1
            word = m.group(1)
            if word in seen:
                dropped["later lines of a word"] += 1
                continue
            ipa = ifd_ipa(m.group(2))
            if ipa is None:
                dropped["unknown phones"] += 1
                continue
            seen.add(word)
            lines.append(f"{word}\t{ipa}")
    write_atomically(target, lines)
    report("it/dict.tsv", read, len(lines), dropped)


def freedict(index, dictionary, target):
    read, lines, dropped, seen = 0, [], Counter(), set()
    for first in headword_lines(index, dictionary):
        read += 1
        m = re.match(r"^(.*?) /([^/]*)/", first)
        if not m:
            dropped["without IPA"] += 1
            continue
        word, ipa = m.group(1).strip(), m.group(2).strip()
        if " " in word:
            dropped["holding a space"] += 1
            continue
        if word in seen:
            dropped["repeated headwords"] += 1
            continue
        seen.add(word)
        lines.append(f"{word}\t{ipa}")
    write_atomically(target, lines)
    report(os.path.basename(os.path.dirname(target)) + "/" + os.path.basename(target), read, len(lines), dropped)


def gruut(database, target):
    read, lines, dropped = gruut_lexicon(database, lambda phonemes: "".join(phonemes.split()))
    write_atomically(target, lines)
    report("pt_br/dict.tsv", read, len(lines), dropped)


if __name__ == "__main__":
    mode, args = sys.argv[1], sys.argv[2:]
    {"italian": italian, "freedict": freedict, "gruut": gruut}[mode](*args)
