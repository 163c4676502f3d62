#!/usr/bin/env python3
"""French lexicon "word TAB IPA" from FreeDict dictd files (headword lines "word /ipa/").

usage: french_lexicon.py OUT_TSV OUT_STRESSED DICT_DZ...
The dictionaries are read in the order given; the first pronunciation of a
headword wins. OUT_STRESSED lists the headwords whose IPA came with stress marks
(the benchmark keeps them out of its held-out words)."""
import gzip
import os
import re
import sys
import unicodedata

HEADWORD = re.compile(r"^(\S[^/\t]*?) /([^/]*)/")
LANGUAGE_MARK = re.compile(r"\([a-z]{2,3}\)")
SYMBOLS = ["ɑ̃", "ɛ̃", "ɔ̃", "œ̃", "ə", "ɛ", "œ", "ø", "ɔ", "ɑ", "æ", "ɜ", "a", "e", "i", "o", "u", "y", "ɪ", "ʊ",
           "p", "b", "t", "d", "k", "ɡ", "f", "v", "s", "z", "ʃ", "ʒ", "m", "n", "ɲ", "ŋ", "l", "ʁ", "j", "w", "ɥ",
           "-", " "]


def only_french_symbols(ipa):
    pos = 0
    while pos < len(ipa):
        for symbol in SYMBOLS:
            if ipa.startswith(symbol, pos):
                pos += len(symbol)
                break
        else:
            return False
    return True


def normalise(ipa):
    ipa = unicodedata.normalize("NFD", ipa)
    ipa = ipa.replace("ʀ", "ʁ").replace("r", "ʁ").replace("g", "ɡ")
    ipa = ipa.replace("a\u0303", "ɑ\u0303").replace("o\u0303", "ɔ\u0303")
    ipa = ipa.replace("ˈ", "").replace("ˌ", "").replace("(", "").replace(")", "")
    # Nasal vowels stay base letter + U+0303, as the converter writes them.
    return ipa


def main():
    out_tsv, out_stressed, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    lexicon, stressed = {}, []
    counts = dict(read=0, kept=0, space=0, language_marks=0, symbols=0, repeated=0)
    for source in sources:
        text = gzip.open(source).read().decode("utf-8")
        for line in text.split("\n"):
            match = HEADWORD.match(line)
            if not match:
                continue
            counts["read"] += 1
            word = match.group(1).strip().replace("\u2010", "-")
            raw = match.group(2)
            if " " in word:
                counts["space"] += 1
                continue
            if LANGUAGE_MARK.search(raw):
                counts["language_marks"] += 1
                continue
            ipa = normalise(raw).strip()
            if not ipa or not only_french_symbols(ipa):
                counts["symbols"] += 1
                continue
            if word in lexicon:
                counts["repeated"] += 1
                continue
            lexicon[word] = ipa
            if "ˈ" in raw or "ˌ" in raw:
                stressed.append(word)
    counts["kept"] = len(lexicon)
    for path, lines in ((out_tsv, [f"{w}\t{p}" for w, p in lexicon.items()]), (out_stressed, stressed)):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write("# French pronunciations from FreeDict (GPL-2+)\n" if path == out_tsv else "")
            f.write("\n".join(lines) + "\n")
        os.replace(path + ".part", path)
    print("french lexicon: " + ", ".join(f"{k} {v}" for k, v in counts.items()))


if __name__ == "__main__":
    main()
