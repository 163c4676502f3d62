// Writes the Spanish converter's four Unicode 13.0 tables as a C++ source:
// the lower-case table, the accent table, the white-space bitmap and the
// word-character bitmap. Categories and lower-case mappings come from
// @unicode/unicode-13.0.0, canonical decompositions from UnicodeData.txt (a
// later version; only code points assigned in 13.0 are read).
// node unicode13_tables.mjs <@unicode package dir> <UnicodeData.txt> <out.cpp>
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [pkg, unicodeData, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: unicode13_tables.mjs <package dir> <UnicodeData.txt> <out.cpp>');
  process.exit(2);
}
const load = async (rel) => (await import(pathToFileURL(path.join(pkg, rel)).href)).default;
const fail = (why) => {
  console.error(`unicode13_tables: ${why}`);
  process.exit(1);
};

const MAX = 0x110000;
const categories = {
  Lu: 'Uppercase_Letter', Ll: 'Lowercase_Letter', Lt: 'Titlecase_Letter', Lm: 'Modifier_Letter',
  Lo: 'Other_Letter', Mn: 'Nonspacing_Mark', Nd: 'Decimal_Number', Nl: 'Letter_Number', No: 'Other_Number',
  Cn: 'Unassigned',
};
const sets = {};
for (const [short, long] of Object.entries(categories)) {
  const bits = new Uint8Array(MAX);
  for (const r of await load(`General_Category/${long}/ranges.mjs`)) bits.fill(1, r.begin, r.end);
  sets[short] = bits;
}
const assigned = (cp) => !sets.Cn[cp];

// Lower case: the unconditional full mapping where Unicode gives one, else the simple one.
const simple = await load('Simple_Case_Mapping/Lowercase/code-points.mjs');
const special = await load('Special_Casing/Lowercase/code-points.mjs');
const lower = [];
for (let cp = 0; cp < MAX; ++cp) {
  let to = special.has(cp) ? special.get(cp) : simple.has(cp) ? [simple.get(cp)] : null;
  if (to === null || (to.length === 1 && to[0] === cp)) continue;
  lower.push([cp, to]);
}

// Canonical decompositions, applied recursively; Hangul syllables by the algorithm.
const decomposition = new Map();
for (const line of readFileSync(unicodeData, 'latin1').split('\n')) {
  const f = line.split(';');
  if (f.length < 6 || f[5] === '' || f[5].startsWith('<')) continue;
  decomposition.set(parseInt(f[0], 16), f[5].split(' ').map((h) => parseInt(h, 16)));
}
const nfd = (cp) => {
  const s = cp - 0xac00;
  if (s >= 0 && s < 11172) {
    const l = 0x1100 + Math.floor(s / 588), v = 0x1161 + Math.floor((s % 588) / 28), t = s % 28;
    return t ? [l, v, 0x11a7 + t] : [l, v];
  }
  const d = decomposition.get(cp);
  return d ? d.flatMap(nfd) : [cp];
};
const accents = [];
for (let cp = 0; cp < MAX; ++cp) {
  if (!assigned(cp) || (cp >= 0xd800 && cp <= 0xdfff)) continue;
  const to = nfd(cp).filter((c) => !sets.Mn[c]);
  if (to.length === 1 && to[0] === cp) continue;
  accents.push([cp, to]);
}

const spaces = [0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x85, 0xa0, 0x1680,
  0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a,
  0x2028, 0x2029, 0x202f, 0x205f, 0x3000];
const words = [0x5f];
for (let cp = 0; cp < MAX; ++cp)
  if (['Lu', 'Ll', 'Lt', 'Lm', 'Lo', 'Nd', 'Nl', 'No'].some((c) => sets[c][cp])) words.push(cp);

// The figures and rows the converter's behaviour rests on.
const row = (table, cp) => table.find((r) => r[0] === cp);
const str = (cps) => String.fromCodePoint(...cps);
const expect = (ok, why) => ok || fail(why);
expect(lower.length === 1393, `lower-case table has ${lower.length} rows, expected 1393`);
expect(lower[0][0] === 0x41 && str(lower[0][1]) === 'a', 'lower-case table does not start at U+0041 -> a');
expect(lower.at(-1)[0] === 0x1e921 && lower.at(-1)[1][0] === 0x1e943, 'lower-case table does not end at U+1E921');
const emptyAccents = accents.filter((r) => r[1].length === 0).length;
expect(accents.length === 15054, `accent table has ${accents.length} rows, expected 15054`);
expect(emptyAccents === 1839, `accent table has ${emptyAccents} empty rows, expected 1839`);
expect(accents[0][0] === 0xc0 && str(accents[0][1]) === 'A', 'accent table does not start at U+00C0 -> A');
expect(accents.at(-1)[0] === 0xe01ef && accents.at(-1)[1].length === 0, 'accent table does not end at U+E01EF');
expect(spaces.length === 29, 'white-space set is not 29 code points');
expect(words.length === 133023, `word set has ${words.length} code points, expected 133023`);
const lowerRows = [[0xc0, [0xe0]], [0x178, [0xff]], [0x1e9e, [0xdf]], [0x2126, [0x3c9]], [0x212a, [0x6b]],
  [0x212b, [0xe5]], [0x410, [0x430]], [0x130, [0x69, 0x307]], [0x3a3, [0x3c3]]];
for (const [cp, to] of lowerRows)
  expect(row(lower, cp) && str(row(lower, cp)[1]) === str(to), `lower-case row U+${cp.toString(16)} is wrong`);
for (const cp of [0xdf, 0xd7, 0x2c2f]) expect(!row(lower, cp), `U+${cp.toString(16)} must have no lower-case row`);
const accentRows = [[0xd1, 'N'], [0xf1, 'n'], [0xfc, 'u'], [0xe7, 'c'], [0x130, 'I'], [0x301, ''], [0x303, ''],
  [0x308, ''], [0xac00, '\u1100\u1161'], [0x2126, '\u03a9'], [0x212b, 'A'], [0xfb1d, '\u05d9'],
  [0x1f80, '\u03b1'], [0x385, '\u00a8'], [0x2260, '='], [0x1734, ''], [0x1171e, '']];
for (const [cp, to] of accentRows)
  expect(row(accents, cp) && str(row(accents, cp)[1]) === to, `accent row U+${cp.toString(16)} is wrong`);
for (const cp of [0xc6, 0xd8, 0xdf, 0x110, 0x142, 0x1e9e])
  expect(!row(accents, cp), `U+${cp.toString(16)} must have no accent row`);

const cString = (cps) => {
  let s = '"';
  for (const b of Buffer.from(str(cps), 'utf8')) s += `\\x${b.toString(16).padStart(2, '0')}`;
  return s + '"';
};
const rows = (name, table) =>
  `const CodepointRow ${name}[] = {\n` + table.map(([cp, to]) => `{0x${cp.toString(16)}, ${cString(to)}},`).join('\n') +
  `\n};\nconst size_t ${name}_count = ${table.length};\n`;
const bitmap = (name, members) => {
  const w = new Uint32Array(MAX / 32);
  for (const cp of members) w[cp >>> 5] = (w[cp >>> 5] | (1 << (cp & 31))) >>> 0;
  let s = `const uint32_t ${name}[] = {\n`;
  for (let i = 0; i < w.length; i += 16)
    s += Array.from(w.slice(i, i + 16), (x) => `0x${x.toString(16)}u`).join(',') + ',\n';
  return s + `};\nconst size_t ${name}_words = ${w.length};\n`;
};
const source = `// Generated by tools/unicode13_tables.mjs from the Unicode 13.0 data; do not edit.
#include "wexhollow-tts/src/lang-specific/unicode13_tables.hpp"

namespace wexhollow_tts::unicode13 {

${rows('lowercase_rows', lower)}
${rows('accent_rows', accents)}
${bitmap('space_bits', spaces)}
${bitmap('word_bits', words)}
}  // namespace wexhollow_tts::unicode13
`;
writeFileSync(`${out}.part`, source);
renameSync(`${out}.part`, out);
console.log(`unicode13_tables: ${lower.length} lower-case rows, ${accents.length} accent rows ` +
  `(${emptyAccents} empty), ${spaces.length} white-space and ${words.length} word code points`);
