"""Builds the German, Dutch and Russian G2P lexicons ("word TAB IPA" lines)
from the registry packages in the dependency cache, and prints what was read,
kept and dropped.

  germanic_slavic_lexicons.py german <freedict .index> <freedict .dict.dz> <out.tsv>
  germanic_slavic_lexicons.py dutch <freedict .index> <freedict .dict.dz> <out.tsv> <stressed.txt> <lexicon_stress program>
  germanic_slavic_lexicons.py russian <gruut lexicon.db> <out.tsv>
  germanic_slavic_lexicons.py turkish <freedict .index> <freedict .dict.dz> <words.tsv>
  germanic_slavic_lexicons.py ukrainian <hunspell .dic> <words.tsv>

A Dutch entry that came without a stress mark gets one before the vowel of
the syllable the converter's rule stresses, where spelling and pronunciation
have as many syllables. The last two write the benchmark's word lists ("word TAB IPA", the IPA empty
where the source has none).
"""
import re
import sys
import unicodedata
from collections import Counter

from lexicon_sources import (FUNCTION_WORD, gruut_lexicon, headword_lines, report, report_stressed, rule_syllables,
                             write_atomically)

# A headword line: the headword (which may itself hold " / " between
# spellings), its /IPA/, then perhaps an abbreviation with its own /IPA/ in
# parentheses and the grammar in angle brackets.
HEADWORD_LINE = re.compile(r"^(.*) /([^/]*)/(?: \([^()]*\))*(?: <[^<>]*>)?\s*$")


def headword_and_pronunciation(first):
    """The entry's headword and the /.../ right after it, or None."""
    m = HEADWORD_LINE.match(first)
    return (m.group(1).strip(), m.group(2).strip()) if m else None


def freedict_lexicon(index, dictionary, spelled=lambda word, ipa: (word, ipa), refused=lambda ipa: None):
    """The "word TAB IPA" lines of the headwords that carry a pronunciation,
    the first of each word, with how many entries were read and why the
    others were dropped. spelled rewrites a pair before it is judged;
    refused names what is wrong with a pronunciation, or None."""
    read, lines, dropped, seen = 0, [], Counter(), set()
    for first in headword_lines(index, dictionary):
        read += 1
        found = headword_and_pronunciation(first)
        if found is None:
            dropped["without IPA after the headword"] += 1
            continue
        word, ipa = spelled(*found)
        if " " in word:
            dropped["headwords holding a space"] += 1
            continue
        why = refused(ipa)
        if why:
            dropped[why] += 1
            continue
        if word in seen:
            dropped["later lines of a headword"] += 1
            continue
        seen.add(word)
        lines.append(f"{word}\t{ipa}")
    return read, lines, dropped


def german(index, dictionary, target):
    read, lines, dropped = freedict_lexicon(
        index, dictionary, refused=lambda ipa: "pronunciations holding '?'" if "?" in ipa else None)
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


def dutch_spelling(headword, ipa):
    return headword.replace("\u2010", "-"), ipa.replace("ɤ°", "ɣ").replace("˘", "").replace("g", "ɡ")


# The vowels of FreeDict's Dutch pronunciations, a diphthong as one.
DUTCH_NUCLEUS = re.compile("əʏ|ɛi|ɑu|[aeiouyøɑɔəɛɵʏ]")


def dutch_stressed(ipa, syllables):
    """The entry's IPA with a mark before the vowel of the stressed syllable,
    and None; or the IPA unmarked and why."""
    if syllables == FUNCTION_WORD:
        return ipa, "function words the converter writes without a mark"
    if syllables is None:
        return ipa, "words the letter rules read no syllable of"
    ranges, stressed = syllables
    nuclei = [m.start() for m in DUTCH_NUCLEUS.finditer(ipa)]
    if len(nuclei) != len(ranges):
        return ipa, "words whose spelling and pronunciation differ in their count of syllables"
    at = nuclei[stressed[0]]
    return ipa[:at] + "ˈ" + ipa[at:], None


def dutch(index, dictionary, target, stressed_list, tool):
    read, lines, dropped = freedict_lexicon(
        index, dictionary, spelled=dutch_spelling,
        refused=lambda ipa: None if dutch_ipa_is_clean(ipa) else "pronunciations holding other signs")
    entries = [line.split("\t") for line in lines]
    came_stressed = [word for word, ipa in entries if "ˈ" in ipa or "ˌ" in ipa]
    bare = [(word, ipa) for word, ipa in entries if "ˈ" not in ipa and "ˌ" not in ipa]
    marked, unmarked = {}, Counter()
    for (word, ipa), syllables in zip(bare, rule_syllables(tool, "nl", [word for word, _ in bare])):
        marked[word], why = dutch_stressed(ipa, syllables)
        if why:
            unmarked[why] += 1
    write_atomically(target, (f"{word}\t{marked.get(word, ipa)}" for word, ipa in entries))
    write_atomically(stressed_list, came_stressed)
    report("nl/dict.tsv", read, len(lines), dropped)
    print(f"nl/dict.tsv: {len(came_stressed)} entries came with stress marks")
    report_stressed("nl/dict.tsv", len(lines), unmarked)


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
    read, lines, dropped = gruut_lexicon(
        database, russian_ipa, refused=lambda word: "variant headwords" if re.search(r"\(\d+\)$", word) else None)
    write_atomically(target, lines)
    report("ru/dict.tsv", read, len(lines), dropped)


def turkish(index, dictionary, target):
    read, lines, dropped = freedict_lexicon(index, dictionary)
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
