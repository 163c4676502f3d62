"""The Mandarin lexicon zh_hans/dict.tsv: words of pinyin-pro's modern.json,
further readings of single characters from Unihan (kMandarin, kHanyuPinyin,
kXHC1983), each reading's pinyin spelled in IPA with Chao tone letters.

usage: chinese_lexicon.py MODERN_JSON UNIHAN_READINGS_BZ2 OUT_TSV"""
import bz2
import json
import os
import sys
import unicodedata

TONES = {"\u0304": 1, "\u0301": 2, "\u030c": 3, "\u0300": 4}
TONE_LETTERS = {1: "˥˥", 2: "˧˥", 3: "˨˩˦", 4: "˥˩", 5: ""}
INITIALS = {
    "zh": "ʈʂ", "ch": "ʈʂʰ", "sh": "ʂ", "b": "p", "p": "pʰ", "m": "m", "f": "f", "d": "t", "t": "tʰ",
    "n": "n", "l": "l", "g": "k", "k": "kʰ", "h": "x", "j": "t͡ɕ", "q": "t͡ɕʰ", "x": "ɕ", "r": "ɻ",
    "z": "t͡s", "c": "t͡sʰ", "s": "s",
}
FINALS = {
    "a": "a", "o": "ɔ", "e": "ɤ", "ê": "ɛ", "ai": "aɪ", "ei": "eɪ", "ao": "ɑʊ", "ou": "oʊ", "an": "an",
    "en": "ən", "ang": "ɑŋ", "eng": "ɤŋ", "ong": "uŋ", "er": "aɻ",
    "i": "i", "ia": "ja", "ie": "jɛ", "iao": "jɑʊ", "iu": "joʊ", "iou": "joʊ", "ian": "jɛn", "in": "in",
    "iang": "jɑŋ", "ing": "ɪŋ", "iong": "jʊŋ", "io": "jɔ",
    "u": "u", "ua": "wa", "uo": "uɔ", "uai": "waɪ", "ui": "weɪ", "uei": "weɪ", "uan": "wan", "un": "wən",
    "uen": "wən", "uang": "wɑŋ", "ueng": "wɤŋ",
    "ü": "y", "üe": "ɥœ", "üan": "ɥœn", "ün": "yn",
}
# Zero-initial spellings with y and w, as the finals they write.
Y_W = {
    "yi": "i", "ya": "ia", "ye": "ie", "yao": "iao", "you": "iu", "yan": "ian", "yin": "in", "yang": "iang",
    "ying": "ing", "yong": "iong", "yo": "io", "yu": "ü", "yue": "üe", "yuan": "üan", "yun": "ün",
    "wu": "u", "wa": "ua", "wo": "uo", "wai": "uai", "wei": "ui", "wan": "uan", "wen": "un", "wang": "uang",
    "weng": "ueng",
}
NASALS = {"m": "m", "n": "n", "ng": "ŋ"}
BUZZED = ("zh", "ch", "sh", "r", "z", "c", "s")


def syllable_ipa(pinyin):
    """IPA of one tone-marked pinyin syllable, or None when the table cannot spell it."""
    tone = 5
    kept = []
    for ch in unicodedata.normalize("NFD", pinyin.strip().lower()):
        if ch in TONES:
            tone = TONES[ch]
        else:
            kept.append(ch)
    s = unicodedata.normalize("NFC", "".join(kept)).replace("v", "ü")
    if not s:
        return None
    if s in NASALS:
        return NASALS[s] + TONE_LETTERS[tone]
    if s in Y_W:
        final = Y_W[s]
        return FINALS[final] + TONE_LETTERS[tone]
    initial = ""
    for name in ("zh", "ch", "sh"):
        if s.startswith(name):
            initial = name
            break
    if not initial and s[0] in INITIALS:
        initial = s[0]
    final = s[len(initial):]
    if initial in ("j", "q", "x") and final.startswith("u"):
        final = "ü" + final[1:]
    if initial in BUZZED and final == "i":
        return INITIALS[initial] + "ɨ" + TONE_LETTERS[tone]
    if final not in FINALS:
        return None
    return INITIALS.get(initial, "") + FINALS[final] + TONE_LETTERS[tone]


def reading_ipa(reading):
    syllables = [syllable_ipa(p) for p in reading.split()]
    if not syllables or any(s is None for s in syllables):
        return None
    return " ".join(syllables)


def unihan_readings(path):
    """Code point -> readings in the order kMandarin, kHanyuPinyin, kXHC1983."""
    fields = {"kMandarin": 0, "kHanyuPinyin": 1, "kXHC1983": 2}
    found = {}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cp, field, value = line.rstrip("\n").split("\t", 2)
            if field not in fields:
                continue
            readings = []
            if field == "kMandarin":
                readings = value.split()
            else:
                for entry in value.split():
                    readings += entry.split(":", 1)[1].split(",")
            found.setdefault(chr(int(cp[2:], 16)), [[], [], []])[fields[field]] = readings
    return {ch: lists[0] + lists[1] + lists[2] for ch, lists in found.items()}


def main():
    modern_path, unihan_path, out_path = sys.argv[1:4]
    with open(modern_path, encoding="utf-8") as f:
        modern = json.load(f)
    unihan = unihan_readings(unihan_path)
    unspelled = 0
    lines = []
    words = 0
    characters = set()
    # Single characters: modern.json's reading (else kMandarin's first), then
    # the other Unihan readings, each once.
    for ch in sorted(set(unihan) | {w for w in modern if len(w) == 1}):
        ordered = []
        if ch in modern:
            ordered.append(modern[ch][0])
        ordered += unihan.get(ch, [])
        seen = set()
        for reading in ordered:
            ipa = reading_ipa(reading)
            if ipa is None:
                unspelled += 1
                continue
            if ipa in seen:
                continue
            seen.add(ipa)
            lines.append(f"{ch}\t{ipa}")
            characters.add(ch)
    for word, (reading, _frequency) in modern.items():
        if len(word) == 1:
            continue
        ipa = reading_ipa(reading)
        if ipa is None:
            unspelled += 1
            continue
        lines.append(f"{word}\t{ipa}")
        words += 1

    by_word = {}
    for line in lines:
        w, ipa = line.split("\t")
        by_word.setdefault(w, []).append(ipa)
    wanted = {
        "行": [lambda r: "xɑŋ" in r, lambda r: "ɕɪŋ" in r],
        "了": [lambda r: "lɤ" in r and "ljɑʊ" not in r, lambda r: "ljɑʊ" in r],
        "没": [lambda r: "meɪ" in r or r.startswith("mɤ"), lambda r: "mɔ" in r],
        "着": [lambda r: "ʈʂɑʊ" in r, lambda r: "ʈʂɤ" in r or "ʈʂuɔ" in r],
        "地": [lambda r: "tɤ" in r, lambda r: "ti˥˩" in r],
        "得": [lambda r: "tɤ" in r or "tə" in r, lambda r: "teɪ" in r],
        "长": [lambda r: "ʈʂʰɑŋ" in r, lambda r: "ʈʂɑŋ" in r and "ʂʰ" not in r],
        "数": [lambda r: "ʂu˨˩˦" in r, lambda r: r.startswith("ʂu˥˩") and "ʂuɔ" not in r and "tsʰ" not in r],
    }
    for ch, conditions in wanted.items():
        for i, condition in enumerate(conditions):
            if not any(condition(r) for r in by_word.get(ch, [])):
                sys.exit(f"chinese lexicon: {ch} lacks the reading of its condition {i + 1}: {by_word.get(ch)}")
    for ch in "零一二三四五六七八九十百千万亿兆负点":
        if ch not in by_word:
            sys.exit(f"chinese lexicon: numeral {ch} has no entry")

    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    with open(out_path + ".part", "w", encoding="utf-8", newline="\n") as f:
        f.write("# Mandarin lexicon: word TAB IPA (Chao tone letters); from @pinyin-pro/data 1.3.1 (ISC) and\n")
        f.write("# the Unihan readings of unicode-data 15.0.0-1 (Unicode licence). A character's first line is its\n")
        f.write("# common reading.\n")
        for line in lines:
            f.write(line + "\n")
    os.replace(out_path + ".part", out_path)
    print(f"chinese lexicon: {len(modern)} modern.json entries, {words} words, {len(characters)} characters, "
          f"{len(lines)} lines, {unspelled} readings the table cannot spell")


main()
