// The Spanish converter: dialect records, the Unicode 13.0 tables, syllables,
// stress and letter rules, number words and the walk over a text.
#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>

#include "support/error_text.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_syllables.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_unicode_tables.hpp"
#include "wexhollow-tts/src/lang-specific/unicode13_tables.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;

// Checks the Spanish front end against fixed expectations, one stage at a time. It covers the
// dialect records and how a tag resolves to one, and the Unicode 13.0 tables behind case folding,
// accent stripping and character classes. It also covers syllable splitting, stress placement, the
// converter's letter rules per dialect, its walk over whole texts with trace records, and the
// digit-to-words expansion. Each SpanishRuleG2p is built from a resolved dialect plus two flags;
// the tests show the first turns stress marks on and the second turns digits into words. Failures
// are compared as exact message text through error_of.
TEST(SpanishDialects, SeventeenRecords) {
    const std::vector<std::string> tags = spanish_dialect_tags();
    // The tag list and the id list must be identical, and the first and last tags pin the order
    // the list comes in.
    ASSERT_EQ(tags.size(), 17u);
    EXPECT_EQ(spanish_dialect_ids(), tags);
    EXPECT_EQ(tags.front(), "es-419");
    EXPECT_EQ(tags.back(), "es-VE");
    for (const std::string& tag : tags) {
        const SpanishDialect d = resolve_spanish_dialect(tag, true);
        EXPECT_EQ(d.tag, tag);
        // Only es-BO and es-PY keep "ll" apart from "y"; every other record has yeismo set.
        EXPECT_EQ(d.yeismo, tag != "es-BO" && tag != "es-PY") << tag;
        // Only es-AR and es-UY give "y" the ʒ sound; all other records use ʝ.
        EXPECT_EQ(d.y_sound, tag == "es-AR" || tag == "es-UY" ? "ʒ" : "ʝ") << tag;
        // rfind with position 0 is a starts-with test, so any tag beginning "es-ES" gets θ for
        // soft c and all others get s.
        EXPECT_EQ(d.soft_c, tag.rfind("es-ES", 0) == 0 ? "θ" : "s") << tag;
        EXPECT_EQ(d.ll_sound, "ʎ");
        // These four fields are the same in every record, so they are checked at once as one
        // joined string.
        EXPECT_EQ(d.x_sound + d.s_sound + d.trill + d.tap, "kssrɾ");
    }
    // Pairs of the expected j sound and s-aspiration flag for a sample of dialects; aspiration is
    // read as an int here.
    const std::pair<const char*, std::pair<const char*, int>> sounds[] = {
        {"es-VE", {"h", 0}}, {"es-CU", {"h", 1}}, {"es-DO", {"h", 1}}, {"es-PR", {"h", 1}},
        {"es-CL", {"x", 1}}, {"es-MX", {"x", 0}}, {"es-GT", {"x", 0}}};
    for (const auto& [tag, j_and_s] : sounds) {
        const SpanishDialect d = resolve_spanish_dialect(tag, false);
        EXPECT_EQ(d.j_sound, j_and_s.first) << tag;
        EXPECT_EQ(d.s_aspiration, j_and_s.second) << tag;
        // narrow_obstruents follows the second argument of resolve_spanish_dialect, not the
        // record, so passing false must always give false.
        EXPECT_FALSE(d.narrow_obstruents);  // always the caller's
    }
    // Surrounding spaces and tabs are trimmed before lookup, but the lookup itself is
    // case-sensitive. A tag of spaces only gets its own message, and a bare "es" matches no
    // record.
    EXPECT_EQ(resolve_spanish_dialect(" es-MX\t", true).tag, "es-MX");
    EXPECT_EQ(error_of([] { resolve_spanish_dialect("es-mx", true); }), "unknown dialect id \"es-mx\"");
    EXPECT_EQ(error_of([] { resolve_spanish_dialect("   ", true); }), "empty dialect id");
    EXPECT_EQ(error_of([] { resolve_spanish_dialect("es", true); }), "unknown dialect id \"es\"");
}

// Counts the set bits across count 32-bit words, which is how many code points a bitset table
// marks; for example, words {0x3, 0x1} give 3.
size_t bits_in(const uint32_t* words, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) n += static_cast<size_t>(std::popcount(words[i]));
    return n;
}

TEST(SpanishUnicodeTables, Unicode13Contents) {
    using namespace unicode13;
    // These counts come from the Unicode 13.0 data, so regenerating the tables from other data
    // changes them.
    EXPECT_EQ(lowercase_rows_count, 1393u);
    EXPECT_EQ(accent_rows_count, 15054u);
    size_t empty = 0;
    // A row counts as empty when its replacement is the empty string, meaning its first byte is
    // NUL.
    for (size_t i = 0; i < accent_rows_count; ++i) empty += accent_rows[i].replacement[0] == '\0';
    EXPECT_EQ(empty, 1839u);
    // 34816 words of 32 bits give 1114112 bits, one for each code point from 0 to 0x10FFFF.
    EXPECT_EQ(space_bits_words, 34816u);
    EXPECT_EQ(bits_in(space_bits, space_bits_words), 29u);
    EXPECT_EQ(bits_in(word_bits, word_bits_words), 133023u);

    // Folding lowercases and strips accents in one pass. Final sigma is not special, so Σ becomes
    // σ, and ß is left alone rather than expanded.
    const std::pair<const char*, const char*> folds[] = {
        {"Ñandú", "nandu"}, {"İ", "i"}, {"ΟΔΟΣ", "οδοσ"}, {"ß", "ß"}, {"MÉXICO", "mexico"}, {"Ⱟ", "Ⱟ"}};
    for (const auto& [in, out] : folds) EXPECT_EQ(fold_lower_strip_accents(in), out) << in;
    EXPECT_EQ(lowercase_utf8("\u2C2F"), "\u2C2F");  // added after 13.0
    EXPECT_EQ(lowercase_utf8("\xC9"), "é");         // a lone byte reads as its Latin-1 letter
    // Stripping alone keeps case, so the Latin-1 byte for É becomes a capital E.
    EXPECT_EQ(strip_accents_utf8("\xC9"), "E");
    // A lone combining acute is dropped, and ≠ splits into = plus a combining mark that is then
    // dropped.
    EXPECT_EQ(strip_accents_utf8("\u0301≠"), "=");
    // An entry with a replacement differs from a code point with no entry at all, which yields
    // nullopt.
    EXPECT_EQ(accent_table_entry(0xFC), std::optional<std::string_view>("u"));
    EXPECT_EQ(accent_table_entry(0xC6), std::nullopt);

    // Each row gives a code point, whether it is a space, and whether it is a word character. The
    // rows show that NEL, NBSP and the ideographic space are spaces, while zero-width space and
    // BOM are neither. Underscore, ñ, superscript two and one-half are word characters; hyphen,
    // apostrophe, the multiplication sign, the combining acute and 0x110000, past the Unicode
    // range, are neither.
    const std::tuple<uint32_t, bool, bool> classes[] = {
        {0x85, true, false},   {0xA0, true, false},  {0x3000, true, false}, {0x200B, false, false},
        {0xFEFF, false, false}, {'_', false, true},  {0xF1, false, true},   {0xB2, false, true},
        {0xBD, false, true},   {'-', false, false},  {'\'', false, false},  {0xD7, false, false},
        {0x301, false, false}, {0x110000, false, false}};
    for (const auto& [cp, space, word] : classes) {
        EXPECT_EQ(is_unicode_space(cp), space) << std::hex << cp;
        EXPECT_EQ(is_unicode_word_char(cp), word) << std::hex << cp;
    }
}

TEST(SpanishSyllables, SplitsAndStress) {
    // These rows show that "ll" stays whole in an onset, that "ae" in maestro stays in one
    // syllable while the accented é of aéreo stands alone, and that a final y forms its own
    // syllable. A word without vowels is one syllable, and digits give no syllables at all.
    const std::pair<const char*, std::vector<std::string>> words[] = {
        {"calle", {"ca", "lle"}},          {"caballo", {"ca", "ba", "llo"}},     {"maestro", {"maes", "tro"}},
        {"pingüino", {"pin", "güi", "no"}}, {"canción", {"can", "ción"}},        {"acción", {"ac", "ción"}},
        {"aéreo", {"a", "é", "re", "o"}},  {"hoy", {"ho", "y"}},                 {"uruguay", {"u", "ru", "gua", "y"}},
        {"hm", {"hm"}},                    {"123", {}}};
    for (const auto& [word, syllables] : words) EXPECT_EQ(spanish_syllabify(word), syllables) << word;
    // Splits a consonant run between vowels into coda and onset. "rr" and "ll" go whole to the
    // onset, "tr" stays together as an onset, and "cc" and "sr" are cut in the middle.
    const std::pair<std::u32string, std::pair<std::u32string, std::u32string>> clusters[] = {
        {U"mp", {U"m", U"p"}}, {U"ntr", {U"n", U"tr"}}, {U"rr", {U"", U"rr"}}, {U"ll", {U"", U"ll"}},
        {U"rll", {U"r", U"ll"}}, {U"cc", {U"c", U"c"}}, {U"sr", {U"s", U"r"}}};
    for (const auto& [cluster, split] : clusters) EXPECT_EQ(split_spanish_cluster(cluster), split);
    // The stress mark goes before the vowel, after any glide such as j. With no vowel, as in "m",
    // it goes at the front.
    EXPECT_EQ(mark_spanish_stress("sjon"), "sjˈon");
    EXPECT_EQ(mark_spanish_stress("m"), "ˈm");
}

// One expected conversion: the dialect tag, the written word and the IPA with stress marks.
struct WordCase {
    const char* dialect;
    const char* word;
    const char* ipa;
};

TEST(SpanishConverter, WordsByDialect) {
    // Among these rows, es-CL aspirates a final s to h, es-ES gives θ for c and z, x is read as s
    // at the start of a word and as ks between vowels, and uppercase input is lowercased first.
    const WordCase cases[] = {
        {"es-MX", "pero", "pˈero"},        {"es-MX", "perro", "pˈero"},       {"es-MX", "maestro", "mˈaestɾo"},
        {"es-MX", "leer", "leˈeɾ"},        {"es-MX", "calle", "kˈaʝe"},       {"es-AR", "calle", "kˈaʒe"},
        {"es-BO", "calle", "kˈaʎe"},       {"es-MX", "caballo", "kabˈaʝo"},   {"es-MX", "lluvia", "ʝˈuβia"},
        {"es-AR", "lluvia", "ʒˈuβia"},     {"es-BO", "lluvia", "ʎˈuβia"},     {"es-MX", "hoy", "oˈi"},
        {"es-MX", "estoy", "estoˈi"},      {"es-MX", "y", "ˈi"},              {"es-MX", "ayer", "aʝˈeɾ"},
        {"es-MX", "yeso", "ʝˈeso"},        {"es-MX", "canción", "kansjˈon"},  {"es-ES", "canción", "kanθjˈon"},
        {"es-MX", "acción", "aksjˈon"},    {"es-MX", "pingüino", "pinɡwˈino"}, {"es-MX", "guitarra", "ɡitˈara"},
        {"es-MX", "queso", "kˈeso"},       {"es-MX", "gente", "xˈente"},      {"es-VE", "gente", "hˈente"},
        {"es-MX", "xilófono", "silˈofono"}, {"es-MX", "examen", "eksˈamen"},  {"es-MX", "país", "paˈis"},
        {"es-MX", "aéreo", "aˈereo"},      {"es-MX", "cacao", "kakˈao"},      {"es-MX", "real", "rˈeal"},
        {"es-MX", "hm", "ˈm"},             {"es-MX", "quórum", "ˈuorum"},     {"es-MX", "dedo", "dˈeðo"},
        {"es-MX", "dos", "dˈos"},          {"es-CL", "dos", "dˈoh"},          {"es-CL", "mesas", "mˈesah"},
        {"es-CL", "tórax", "tˈoraks"},     {"es-MX", "zapato", "sapˈato"},    {"es-ES", "zapato", "θapˈato"},
        {"es-MX", "ÁRBOL", "ˈaɾbol"},
    };
    for (const WordCase& c : cases) {
        // Every case uses narrow obstruents with stress marks and digit expansion on, so
        // intervocalic d comes out as ð.
        SpanishRuleG2p g2p(resolve_spanish_dialect(c.dialect, true), true, true);
        EXPECT_EQ(g2p.text_to_ipa(c.word, nullptr), c.ipa) << c.dialect << " " << c.word;
    }
    // With narrow obstruents off, the d between vowels stays a plain d.
    SpanishRuleG2p plain(resolve_spanish_dialect("es-MX", false), true, true);
    EXPECT_EQ(plain.text_to_ipa("dedo", nullptr), "dˈedo");
}

TEST(SpanishConverter, NamesWrittenWithX) {
    struct Case {
        const char* word;
        const char* stressed;
        const char* bare;
    };
    // Each name is listed with its expected output with stress marks and its expected output with
    // no marks at all.
    const Case cases[] = {{"México", "mˈexiko", "mexiko"}, {"MEJICO", "mˈexiko", "mexiko"},
                          {"Oaxaca", "waˈxaka", "waxaka"}, {"Texas", "tˈekas", "tekas"},
                          {"Ximena", "xiˈmena", "ximena"}, {"Xavier", "xaˈbjeɾ", "xabjeɾ"}};
    SpanishRuleG2p mx(resolve_spanish_dialect("es-MX", true), true, true);
    // This converter has the first flag off, so it gives the bare, unstressed forms.
    SpanishRuleG2p bare(resolve_spanish_dialect("es-MX", true), false, true);
    // es-CU has the j sound h and aspirates s, which separates the stored name readings from the
    // dialect's own rules.
    SpanishRuleG2p cu(resolve_spanish_dialect("es-CU", true), true, true);
    for (const Case& c : cases) {
        EXPECT_EQ(mx.text_to_ipa(c.word, nullptr), c.stressed) << c.word;
        EXPECT_EQ(bare.text_to_ipa(c.word, nullptr), c.bare) << c.word;
    }
    EXPECT_EQ(cu.text_to_ipa("México", nullptr), "mˈexiko");  // the stored x, not the dialect's j
    // Texas takes the dialect's aspiration of its final s, unlike the stored x of México.
    EXPECT_EQ(cu.text_to_ipa("Texas", nullptr), "tˈekah");
}

TEST(SpanishConverter, WalkAndTrace) {
    SpanishRuleG2p g2p(resolve_spanish_dialect("es-MX", true), true, true);
    // Empty text and whitespace-only text, including the ideographic space, give an empty string.
    EXPECT_EQ(g2p.text_to_ipa("", nullptr), "");
    EXPECT_EQ(g2p.text_to_ipa(" \u3000 ", nullptr), "");
    // Punctuation stays attached to its word, and runs of spaces collapse to a single space.
    EXPECT_EQ(g2p.text_to_ipa("¿Qué tal?", nullptr), "¿kˈe tˈal?");
    EXPECT_EQ(g2p.text_to_ipa("hola,   mundo", nullptr), "ˈola, mˈundo");
    std::vector<G2pWordTrace> trace;
    // A word the rules cannot read gives no IPA and no output, yet it still adds one trace entry.
    EXPECT_EQ(g2p.text_to_ipa("ß", &trace), "");
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].ipa, "");
    trace.clear();
    // Digits are expanded to words before conversion, so the trace's surface is "veintiuno", not
    // "21". The normalized field has accents folded, so "años" becomes "anos".
    EXPECT_EQ(g2p.text_to_ipa("Tengo 21 años", &trace), "tˈenɡo beintˈiuno ˈaɲos");
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].surface, "veintiuno");
    EXPECT_EQ(trace[2].surface, "años");
    EXPECT_EQ(trace[2].normalized, "anos");
    EXPECT_EQ(trace[2].source, 2);
    // 1000000 is beyond the number speller's range and passes through as digits.
    EXPECT_EQ(g2p.text_to_ipa("1000000", nullptr), "1000000");
    // With the third flag off, digits are kept as they are, and leading zeros in "0042" survive.
    SpanishRuleG2p digits_kept(resolve_spanish_dialect("es-MX", true), true, false);
    EXPECT_EQ(digits_kept.text_to_ipa("21 y 0042", nullptr), "21 ˈi 0042");
    SpanishRuleG2p unstressed(resolve_spanish_dialect("es-MX", true), false, true);
    EXPECT_EQ(unstressed.text_to_ipa("¿Qué tal, México?", nullptr), "¿ke tal, mexiko?");
}

TEST(SpanishNumbers, WordsAndText) {
    // Leading zeros make the number read digit by digit. 100 alone is "cien", but with a remainder
    // it becomes "ciento". Anything from 1000000 up, the empty string, and strings with non-digits
    // are all returned unchanged.
    const std::pair<const char*, const char*> words[] = {
        {"0", "cero"},          {"00", "cero cero"},     {"007", "cero cero siete"}, {"16", "dieciséis"},
        {"22", "veintidós"},    {"31", "treinta y uno"}, {"100", "cien"},            {"101", "ciento uno"},
        {"110", "ciento diez"}, {"1000", "mil"},         {"1100", "mil cien"},       {"2001", "dos mil uno"},
        {"21000", "veintiuno mil"}, {"100000", "cien mil"},
        {"999999", "novecientos noventa y nueve mil novecientos noventa y nueve"},
        {"1000000", "1000000"}, {"12345678901234567890", "12345678901234567890"}, {"", ""}, {"3b", "3b"}};
    for (const auto& [digits, out] : words) EXPECT_EQ(spanish_number_words(digits), out) << digits;
    // These rows show that a hyphen between numbers becomes " - ", but in "10-20-30" only the
    // first hyphen does. A comma or period is kept and splits the number, so "1.000" reads 1 and
    // then 000 digit by digit. Digits glued to ASCII letters are left alone.
    const std::pair<const char*, const char*> texts[] = {
        {"Tengo 21 años", "Tengo veintiuno años"},
        {"1990-2000", "mil novecientos noventa - dos mil"},
        {"10-20-30", "diez - veinte-treinta"},
        {"3,5", "tres,cinco"},
        {"1.000", "uno.cero cero cero"},
        {"capítulo 3b y x7", "capítulo 3b y x7"},
        {"ñ5 y 5ñ", "ñ5 y 5ñ"},  // glued to a letter the byte boundary does not see
        {"1000000-2000000", "1000000 - 2000000"},
    };
    for (const auto& [text, out] : texts) EXPECT_EQ(expand_spanish_cardinal_digits(text), out) << text;
    std::vector<std::string> sink;
    // Each helper throws when given its exclusive upper bound, and the message is the helper's own
    // name.
    EXPECT_EQ(error_of([&] { es_append_below_1_000_000(1000000, sink); }), "es_append_below_1_000_000");
    EXPECT_EQ(error_of([&] { es_append_below_1000(1000, sink); }), "es_append_below_1000");
    EXPECT_EQ(error_of([&] { es_append_under_100(100, sink); }), "es_append_under_100");
}

}  // namespace
}  // namespace wexhollow_tts
