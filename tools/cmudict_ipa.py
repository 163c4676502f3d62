#!/usr/bin/env python3
"""Pronunciation lexicons in IPA from the CMU pronouncing dictionary.

The dictionary comes as the npm package cmu-pronouncing-dictionary (its
index.js holds one object from word to stressed ARPAbet). Every output of this
script goes through arpabet_to_ipa, so all of them spell a sound the same way:
American IPA with the stress mark directly before the stressed vowel
(READ(2) "R IY1 D" becomes "ɹˈid").

  cmudict_ipa.py lexicon INDEX_JS OUT.tsv
      the voice's mouth-shape lexicon: word, tab, IPA; one line per plain word
      (letters and apostrophes only), its first pronunciation.

  cmudict_ipa.py dictionary INDEX_JS OUT.tsv
      the English converter's pronunciation dictionary: word, tab, IPA; each
      word's first pronunciation, its weak form for the function words, and
      two lines only for the heteronyms and the American/British pairs below.
"""
import json
import os
import re
import sys

# ARPAbet phone -> (IPA unstressed, IPA stressed). Only AH and ER change with
# stress; a stressed vowel gets its mark (1 primary, 2 secondary) in front.
ARPABET_IPA = {
    "AA": ("ɑ", "ɑ"),
    "AE": ("æ", "æ"),
    "AH": ("ə", "ʌ"),
    "AO": ("ɔ", "ɔ"),
    "AW": ("aʊ", "aʊ"),
    "AY": ("aɪ", "aɪ"),
    "EH": ("ɛ", "ɛ"),
    "ER": ("ɚ", "ɝ"),
    "EY": ("eɪ", "eɪ"),
    "IH": ("ɪ", "ɪ"),
    "IY": ("i", "i"),
    "OW": ("oʊ", "oʊ"),
    "OY": ("ɔɪ", "ɔɪ"),
    "UH": ("ʊ", "ʊ"),
    "UW": ("u", "u"),
    "B": ("b", None),
    "CH": ("tʃ", None),
    "D": ("d", None),
    "DH": ("ð", None),
    "F": ("f", None),
    "G": ("ɡ", None),  # U+0261, the IPA letter
    "HH": ("h", None),
    "JH": ("dʒ", None),
    "K": ("k", None),
    "L": ("l", None),
    "M": ("m", None),
    "N": ("n", None),
    "NG": ("ŋ", None),
    "P": ("p", None),
    "R": ("ɹ", None),
    "S": ("s", None),
    "SH": ("ʃ", None),
    "T": ("t", None),
    "TH": ("θ", None),
    "V": ("v", None),
    "W": ("w", None),
    "Y": ("j", None),
    "Z": ("z", None),
    "ZH": ("ʒ", None),
}
STRESS_MARK = {"0": "", "1": "ˈ", "2": "ˌ"}

VARIANT = re.compile(r"\(\d+\)$")
PLAIN_WORD = re.compile(r"[a-z']*[a-z][a-z']*")


def arpabet_to_ipa(phones):
    """One pronunciation ("R IY1 D", maybe with a "# comment") as IPA."""
    out = []
    for phone in phones.split("#", 1)[0].split():
        base, stress = phone, None
        if phone[-1] in STRESS_MARK:
            base, stress = phone[:-1], phone[-1]
        if base not in ARPABET_IPA:
            raise ValueError(f"unknown ARPAbet phone {phone!r} in {phones!r}")
        plain, stressed = ARPABET_IPA[base]
        if stressed is None:
            if stress is not None:
                raise ValueError(f"stress on a consonant: {phone!r} in {phones!r}")
            out.append(plain)
        elif stress is None:
            raise ValueError(f"vowel without stress: {phone!r} in {phones!r}")
        else:
            out.append(STRESS_MARK[stress] + (plain if stress == "0" else stressed))
    if not out:
        raise ValueError(f"empty pronunciation {phones!r}")
    return "".join(out)


def read_cmudict(index_js):
    """The package's object from word (variants as "read(2)") to ARPAbet."""
    with open(index_js, encoding="utf-8") as f:
        text = f.read()
    start = text.index("= {") + 2
    return json.loads(text[start:text.rindex("}") + 1])


def lexicon_rows(entries):
    """(word, IPA) of every plain word, first pronunciation only, sorted.

    Variants are left out (the reader keeps the first line of a word anyway),
    and so are words with dots, hyphens or digits: the reader drops those
    characters from its keys, so "a.s" would stand in for "as".
    """
    rows = []
    for word, phones in entries.items():
        if VARIANT.search(word) or not PLAIN_WORD.fullmatch(word):
            continue
        rows.append((word, arpabet_to_ipa(phones)))
    rows.sort(key=lambda r: r[0].encode("utf-8"))
    return rows


# Words with two usual readings that only the sense tells apart. The converter
# reads such a word's first line in byte order in every context (the reading
# given here); the second line keeps the other sense in the file.
HETERONYMS = {
    "read": "ɹˈid",  # present tense; ɹˈɛd the past
    "lead": "lˈid",  # to guide; lˈɛd the metal
    "tear": "tˈɛɹ",  # to rip; tˈɪɹ a drop from the eye
    "bass": "bˈeɪs",  # a low voice; bˈæs the fish
    "close": "klˈoʊs",  # near; klˈoʊz to shut
    "bow": "bˈaʊ",  # to bend forward; bˈoʊ the weapon, a knot
    "use": "jˈus",  # the noun; jˈuz the verb
    "excuse": "ɪkskjˈus",  # the noun; ɪkskjˈuz to forgive
    "abuse": "əbjˈus",  # the noun; əbjˈuz the verb
}

# Articles, prepositions, pronouns, auxiliaries and conjunctions: in running
# speech a listener expects their weak form.
FUNCTION_WORDS = frozenset("""
    a an the and or but nor of to in into on at by for from with as that than
    his her its them us it is am are was were be been have has had do does
    can could shall should will would must""".split())

# The converter's dialect pick takes, among a word's lines, the one with
# stressed eɪ in American English and the one with stressed ɑ in British.
AMERICAN_VOWEL, BRITISH_VOWEL = "ˈeɪ", "ˈɑ"


def weak_form(pronunciations):
    """A function word's ARPAbet reading, from its pronunciations in the
    package's order: the first without a primary stress, one holding a
    reduced vowel (AH0, ER0) before the others ("to": T AH0 over T IH0), then
    one keeping the consonants of the first ("with": W IH0 DH over W IH0 TH);
    else the first, its vowel unstressed when it is its only vowel and AH1 or
    ER1, the two whose unstressed form is a reduced vowel ("of": AH0 V); else
    the first as it stands."""
    def vowels(phones):
        return [p for p in phones.split() if p[-1].isdigit()]

    def consonants(phones):
        return [p for p in phones.split() if not p[-1].isdigit()]
    first = pronunciations[0]
    unstressed = [p for p in pronunciations if all(v[-1] != "1" for v in vowels(p))]
    if unstressed:
        return next((p for p in unstressed if {"AH0", "ER0"} & set(vowels(p))),
                    next((p for p in unstressed if consonants(p) == consonants(first)), unstressed[0]))
    if vowels(first) in (["AH1"], ["ER1"]):
        return " ".join(p[:-1] + "0" if p[-1] == "1" else p for p in first.split())
    return first


def dialect_pair(pronunciations):
    """The American and the British line of a word whose pronunciations differ
    in the stressed vowel alone (tomato: təmˈeɪtˌoʊ, təmˈɑtˌoʊ), or None."""
    for american in pronunciations:
        if AMERICAN_VOWEL not in american:
            continue
        british = american.replace(AMERICAN_VOWEL, BRITISH_VOWEL)
        if british in pronunciations and AMERICAN_VOWEL not in british:
            return [american, british]
    return None


def heteronym_lines(word, pronunciations):
    first = min(pronunciations, key=lambda p: p.encode("utf-8"))
    if first != HETERONYMS[word]:
        raise ValueError(f"heteronym {word!r} reads {first!r} first, not {HETERONYMS[word]!r}")
    return pronunciations


def dictionary_rows(entries):
    """(word, IPA) of every word a token of running text can reach, sorted.

    The converter cuts punctuation from both ends of a token before it looks
    it up, so words that begin or end with something other than a letter or a
    digit ("'em", "a.m.") could never be found and are left out.
    """
    words = {}
    for key, phones in entries.items():
        base = VARIANT.sub("", key)
        if not (base[:1].isalnum() and base[-1:].isalnum()):
            continue
        number = int(key[len(base) + 1:-1]) if key != base else 1
        words.setdefault(base, []).append((number, phones.split("#", 1)[0].strip()))
    missing = sorted(set(HETERONYMS) - set(words))
    if missing:
        raise ValueError(f"heteronyms missing from the dictionary: {missing}")
    rows = []
    for word, numbered in words.items():
        arpabet = [phones for _, phones in sorted(numbered)]
        if word in FUNCTION_WORDS:
            kept = [arpabet_to_ipa(weak_form(arpabet))]
        else:
            pronunciations = list(dict.fromkeys(arpabet_to_ipa(phones) for phones in arpabet))
            if word in HETERONYMS:
                kept = heteronym_lines(word, pronunciations)
            else:
                kept = dialect_pair(pronunciations) or pronunciations[:1]
        rows.extend((word, ipa) for ipa in kept)
    rows.sort(key=lambda r: (r[0].encode("utf-8"), r[1].encode("utf-8")))
    return rows


def write_atomically(path, lines):
    part = path + ".part"
    try:
        with open(part, "w", encoding="utf-8", newline="\n") as f:
            for line in lines:
                f.write(line + "\n")
        os.replace(part, path)
    except BaseException:
        if os.path.exists(part):
            os.remove(part)
        raise


def main(argv):
    if len(argv) != 4 or argv[1] not in ("lexicon", "dictionary"):
        sys.stderr.write(__doc__)
        return 2
    entries = read_cmudict(argv[2])
    rows = lexicon_rows(entries) if argv[1] == "lexicon" else dictionary_rows(entries)
    os.makedirs(os.path.dirname(os.path.abspath(argv[3])), exist_ok=True)
    write_atomically(argv[3], (f"{w}\t{ipa}" for w, ipa in rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
