"""The Japanese reading dictionary ja/dict.tsv from IPADIC's dictionary
sources: per surface the row of lowest cost (the first such row on a tie, the
files read in byte order of their names), its pronunciation read into IPA by
the converter's own kana reader (the tool given), lines "surface TAB ipa".

usage: japanese_lexicon.py IPADIC_DIR KANA_TOOL OUT_TSV"""
import csv
import os
import subprocess
import sys


def main():
    ipadic, tool, out_path = sys.argv[1:4]
    names = sorted((n for n in os.listdir(ipadic) if n.endswith(".csv")), key=lambda n: n.encode())
    best = {}  # surface -> (cost, pronunciation, part of speech)
    tied = set()
    rows = 0
    for name in names:
        with open(os.path.join(ipadic, name), encoding="euc_jp", newline="") as f:
            for row in csv.reader(f):
                if len(row) < 13:
                    continue
                rows += 1
                surface, cost, pos, pronunciation = row[0], int(row[3]), row[4], row[12]
                if surface not in best or cost < best[surface][0]:
                    best[surface] = (cost, pronunciation, pos)
                    tied.discard(surface)
                elif cost == best[surface][0] and pronunciation != best[surface][1]:
                    tied.add(surface)
    for particle, reading in (("は", "ワ"), ("へ", "エ"), ("を", "ヲ")):
        _, pronunciation, pos = best[particle]
        if pos != "助詞" or pronunciation != reading:
            sys.exit(f"japanese lexicon: {particle} is {pos} {pronunciation}, not its particle row")
    kept = [(s, p) for s, (_, p, _) in best.items() if p and p != "*"]
    feed = "".join(f"{s}\t{p}\n" for s, p in kept)
    result = subprocess.run([tool], input=feed.encode(), capture_output=True, check=True)
    lines = result.stdout.decode().splitlines()
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    folder = os.path.dirname(out_path)
    with open(out_path + ".part", "w", encoding="utf-8", newline="\n") as f:
        f.write("# Japanese readings: surface TAB IPA, from mecab-ipadic 2.7.0-20070801+main-3 (IPADIC;\n")
        f.write("# NAIST/ICOT licence, see ipadic-copyright beside this file); pronunciations read by the kana rules.\n")
        for line in lines:
            f.write(line + "\n")
    os.replace(out_path + ".part", out_path)
    with open(os.path.join(os.path.dirname(os.path.abspath(ipadic)), "copyright"), encoding="utf-8") as src:
        notice = src.read()
    with open(os.path.join(folder, "ipadic-copyright"), "w", encoding="utf-8") as dst:
        dst.write(notice)
    print(f"japanese lexicon: {len(names)} files, {rows} rows, {len(best)} surfaces, {len(tied)} with tied "
          f"pronunciations, {len(best) - len(kept)} without a pronunciation, {len(kept) - len(lines)} read to "
          f"nothing, {len(lines)} written")


main()
