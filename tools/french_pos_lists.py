#!/usr/bin/env python3
"""French part-of-speech lists from a Hunspell dictionary whose entries carry
"po:" tags (the classical French dictionary of Grammalecte).

usage: french_pos_lists.py FR_AFF FR_DIC OUT_DIR
Writes OUT_DIR/{adj,adv,conj,det,noun,prep,pron,verb}.csv: the header "form"
and one form a line, each entry expanded by its suffix flags (FLAG long), so
that inflected forms ("amis", "grandes", "abaissant") carry their class too.
Prints the counts per list."""
import csv
import io
import os
import re
import sys

TAGS = ("adj", "adv", "conj", "det", "noun", "prep", "pron", "verb")


def tag_of(po):
    """The list a "po:" value belongs to, or None. "prn" is a first name."""
    if po == "nom":
        return "noun"
    if po == "adj":
        return "adj"
    if po.startswith("v") and len(po) > 1 and po[1].isdigit():
        return "verb"
    if po.startswith("adv") or po == "negadv":
        return "adv"
    if po.startswith("prep"):
        return "prep"
    if po.startswith("det"):
        return "det"
    if po.startswith("pro"):
        return "pron"
    if po.startswith("cj"):
        return "conj"
    return None


def split_flags(text):
    # FLAG long: every flag is two characters.
    return [text[i:i + 2] for i in range(0, len(text) - 1, 2)]


class Affix:
    __slots__ = ("strip", "add", "condition", "flags")

    def __init__(self, strip, add, condition, flags):
        self.strip, self.add, self.condition, self.flags = strip, add, condition, flags


def read_affixes(path):
    """The affix rules by flag: (kind, cross product, [Affix]), and the
    special flags (NEEDAFFIX and the like)."""
    rules, special = {}, {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        fields = lines[i].split()
        i += 1
        if not fields:
            continue
        if fields[0] in ("NEEDAFFIX", "FORBIDDENWORD", "CIRCUMFIX", "KEEPCASE", "ONLYINCOMPOUND") and len(fields) > 1:
            special[fields[0]] = fields[1]
            continue
        if fields[0] not in ("SFX", "PFX") or len(fields) != 4:
            continue
        kind, flag, cross, count = fields[0], fields[1], fields[2] == "Y", int(fields[3])
        entries = []
        for _ in range(count):
            parts = lines[i].split()
            i += 1
            strip = "" if parts[2] == "0" else parts[2]
            add, _, cont = parts[3].partition("/")
            add = "" if add == "0" else add
            condition = parts[4] if len(parts) > 4 else "."
            anchored = "(?:" + condition + ")$" if kind == "SFX" else "^(?:" + condition + ")"
            pattern = re.compile(anchored) if condition != "." else None
            entries.append(Affix(strip, add, pattern, set(split_flags(cont))))
        rules[flag] = (kind, cross, entries)
    return rules, special


def apply_suffix(word, affix):
    if affix.strip and not word.endswith(affix.strip):
        return None
    if affix.condition is not None and not affix.condition.search(word):
        return None
    stem = word[:len(word) - len(affix.strip)] if affix.strip else word
    return stem + affix.add


def expand(word, flags, rules, special):
    """The word (unless it needs an affix) and its suffixed forms. Prefixes are
    left out: in this dictionary they are all elisions (l', d', qu', n'...),
    which would multiply the lists tenfold, and an elided form begins with a
    consonant, so it never opens a liaison."""
    needaffix, circumfix = special.get("NEEDAFFIX"), special.get("CIRCUMFIX")
    forms = set()
    if needaffix not in flags:
        forms.add(word)
    for flag in flags:
        rule = rules.get(flag)
        if not rule or rule[0] != "SFX":
            continue
        for affix in rule[2]:
            if circumfix in affix.flags or needaffix in affix.flags:
                continue
            form = apply_suffix(word, affix)
            if form:
                forms.add(form)
    return forms


def main():
    aff, dic, out_dir = sys.argv[1:4]
    rules, special = read_affixes(aff)
    lists = {tag: set() for tag in TAGS}
    forbidden = special.get("FORBIDDENWORD")
    entries = 0
    with open(dic, encoding="utf-8") as f:
        next(f)  # the entry count
        for line in f:
            fields = line.split()
            if not fields:
                continue
            head = fields[0]
            word, _, flag_text = head.partition("/")
            flags = set(split_flags(flag_text)) if flag_text and flag_text != "--" else set()
            if forbidden in flags:
                continue
            tags = {tag_of(field[3:]) for field in fields[1:] if field.startswith("po:")} - {None}
            if not tags:
                continue
            entries += 1
            forms = expand(word, flags, rules, special)
            for tag in tags:
                lists[tag].update(forms)
    os.makedirs(out_dir, exist_ok=True)
    for tag in TAGS:
        path = os.path.join(out_dir, tag + ".csv")
        buffer = io.StringIO()
        writer = csv.writer(buffer, lineterminator="\n", quoting=csv.QUOTE_MINIMAL)
        writer.writerow(["form"])
        for form in sorted(lists[tag]):
            writer.writerow([form])
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write(buffer.getvalue())
        os.replace(path + ".part", path)
    print("french_pos_lists: %d tagged entries; " % entries
          + ", ".join("%s %d" % (tag, len(lists[tag])) for tag in TAGS))


if __name__ == "__main__":
    main()
