/*
 * Runs French text-to-IPA. FrenchRuleG2p holds flags, a lexicon, and part-of-speech forms loaded
 * from a map or a directory, and text_to_ipa hands the text to french_convert_words. That function
 * can expand digit runs, then splits the text into word, space and other tokens. It converts each
 * word through lexicon, fallbacks, number table and letter rules, and tags parts of speech left to
 * right. It then links neighbouring words by liaison and rebuilds the text in token order with
 * spaces squeezed.
 */
#include "wexhollow-tts/src/lang-specific/french_rule_g2p.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/french_liaison.hpp"
#include "wexhollow-tts/src/lang-specific/french_number_ipa.hpp"
#include "wexhollow-tts/src/lang-specific/french_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/french_oov_rules.hpp"
#include "wexhollow-tts/src/lang-specific/french_text.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTypographicApostrophe = 0x2019;

// Sorted, for the binary search.
constexpr std::array<std::pair<uint32_t, uint32_t>, 13> kLetterlikeRanges = {{{0x2102, 0x2102},
                                                                               {0x2107, 0x2107},
                                                                               {0x210A, 0x2113},
                                                                               {0x2115, 0x2115},
                                                                               {0x2119, 0x211D},
                                                                               {0x2124, 0x2124},
                                                                               {0x2126, 0x2126},
                                                                               {0x2128, 0x2128},
                                                                               {0x212A, 0x212D},
                                                                               {0x212F, 0x2139},
                                                                               {0x213C, 0x213F},
                                                                               {0x2145, 0x2149},
                                                                               {0x214E, 0x214E}}};

// Only these four separate tokens; other whitespace counts as "other".
bool is_tokenizer_space(uint32_t cp) { return cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20; }

FrenchLexicon lexicon_from_text(std::string text) {
    FrenchLexicon lexicon;
    std::istringstream in(std::move(text));
    parse_french_lexicon(in, lexicon);
    return lexicon;
}

FrenchLexicon lexicon_from_file(const fs::path& path) {
    // A directory opens as a stream on some platforms but holds no lines.
    std::ifstream in;
    // Opening is skipped for a directory, so the is_open check throws.
    if (!fs::is_directory(path)) in.open(path);
    if (!in.is_open()) throw std::runtime_error("French G2P: cannot read lexicon " + path.string());
    FrenchLexicon lexicon;
    parse_french_lexicon(in, lexicon);
    return lexicon;
}

bool all_ascii_space(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_space(static_cast<unsigned char>(c)); });
}

// Counts occurrences of the primary mark, however many bytes it takes.
size_t count_primary_marks(std::string_view ipa) {
    size_t count = 0;
    for (size_t at = ipa.find(kPrimaryStress); at != std::string_view::npos; at = ipa.find(kPrimaryStress, at + 1)) {
        ++count;
    }
    return count;
}

// Used only when the lexicon has no entry for the normalized key.
const std::unordered_map<std::string, std::string>& french_word_fallbacks() {
    static const std::unordered_map<std::string, std::string> fallbacks = {{"est", "ɛ"}, {"a", "a"}};
    return fallbacks;
}

}  // namespace

bool dialect_is_french(std::string_view id) { return dialect_in(id, {"fr", "fr-fr", "french"}); }

std::vector<std::string> french_dialect_ids() { return unique_dialect_ids({"fr", "fr-FR", "fr_fr", "french"}); }

// The lexicon is parsed in the initializer list, and the part-of-speech forms are filled in the
// body.
FrenchRuleG2p::FrenchRuleG2p(std::string lexicon_text, std::unordered_map<std::string, std::string> lists,
                             FrenchRuleG2pFlags f)
    : flags(f), lexicon(lexicon_from_text(std::move(lexicon_text))) {
    parse_french_pos_lists(lists, pos_forms);
}

FrenchRuleG2p::FrenchRuleG2p(std::string lexicon_text, fs::path dir, FrenchRuleG2pFlags f)
    : flags(f), csv_dir(std::move(dir)), lexicon(lexicon_from_text(std::move(lexicon_text))) {
    load_french_pos_dir(csv_dir, pos_forms);
}

// Throws std::runtime_error when the lexicon path cannot be opened or is a directory.
FrenchRuleG2p::FrenchRuleG2p(const fs::path& lexicon_path, fs::path dir, FrenchRuleG2pFlags f)
    : flags(f), csv_dir(std::move(dir)), lexicon(lexicon_from_file(lexicon_path)) {
    load_french_pos_dir(csv_dir, pos_forms);
}

// french_convert_words checks the flag again, so digits expand exactly when expand_cardinal_digits
// is set.
std::string FrenchRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    return french_convert_words(*this, std::move(text), flags.expand_cardinal_digits, trace);
}

bool is_french_word_char(uint32_t cp) {
    // In ASCII, word characters are letters, digits, the apostrophe and the hyphen, so "l'eau" and
    // "peut-être" stay single tokens.
    if (cp < 0x80) {
        return cp == '\'' || cp == '-' || (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') ||
               (cp >= 'A' && cp <= 'Z');
    }
    switch (cp) {
        case 0xAA: case 0xB2: case 0xB3: case 0xB5: case 0xB9: case 0xBA: case 0xBC: case 0xBD: case 0xBE:
            return true;
        default:
            break;
    }
    if (cp >= 0xC0 && cp <= 0x24F) return cp != 0xD7 && cp != 0xF7;
    // upper_bound finds the first range starting after cp. Only the range before it can contain
    // cp, which requires kLetterlikeRanges to be sorted and non-overlapping.
    const auto it = std::upper_bound(kLetterlikeRanges.begin(), kLetterlikeRanges.end(), cp,
                                     [](uint32_t v, const std::pair<uint32_t, uint32_t>& r) { return v < r.first; });
    return it != kLetterlikeRanges.begin() && cp <= std::prev(it)->second;
}

std::vector<FrenchToken> french_tokenize(std::string_view text) {
    std::vector<FrenchToken> tokens;
    // 0 space, 1 word, 2 other
    const auto kind_at = [&](size_t pos, size_t& len) {
        uint32_t cp = 0;
        utf8_decode(text, pos, cp, len);
        if (is_tokenizer_space(cp)) return 0;
        if (is_french_word_char(cp)) return 1;
        // A typographic apostrophe inside a word is its apostrophe.
        if (cp == kTypographicApostrophe && !tokens.empty() && tokens.back().is_word && pos > 0) {
            const std::optional<uint32_t> before = codepoint_before(text, pos);
            const std::optional<uint32_t> after = codepoint_at(text, pos + len);
            if (before && after && is_french_word_char(*before) && is_french_word_char(*after)) return 3;
        }
        return 2;
    };
    size_t pos = 0;
    // -1 matches no kind, so the first character always opens a token.
    int current = -1;
    while (pos < text.size()) {
        size_t len = 0;
        int kind = kind_at(pos, len);
        const std::string_view piece = text.substr(pos, len);
        const bool joins_word = kind == 3 || (kind == 1 && current == 1);
        if (kind == 3) kind = 1;
        // Word, space and other runs each merge into one token. A word character directly after an
        // "other" token opens a new word.
        if (!tokens.empty() && (joins_word || (kind == current && kind == 0) || (kind == 2 && current == 2))) {
            FrenchToken& token = tokens.back();
            token.text += piece;
            // text keeps the raw piece, while word replaces the three-byte typographic apostrophe
            // with "'": "l’eau" gives text "l’eau" and word "l'eau".
            if (token.is_word) token.word += len == 3 && piece == "\u2019" ? std::string_view("'") : piece;
        } else {
            FrenchToken token;
            token.text = std::string(piece);
            token.is_word = kind == 1;
            if (token.is_word) token.word = token.text;
            tokens.push_back(std::move(token));
        }
        current = kind;
        pos += len;
    }
    return tokens;
}

// Order of sources: lexicon by normalized key, fallbacks, number table, then letter rules if
// enabled; otherwise empty. Without stress, marks are stripped. Number-table IPA keeps its
// per-component marks. Everything else goes through french_final_stress.
std::string french_word_to_ipa(const FrenchRuleG2p& g2p, std::string_view word) {
    const std::string trimmed = trim_ascii_whitespace(word);
    if (trimmed.empty()) return {};
    const std::string key = french_normalize_word(trimmed);
    if (key.empty()) return {};
    std::optional<std::string> ipa = french_lexicon_lookup(g2p.lexicon, key);
    if (!ipa) {
        const auto& fallbacks = french_word_fallbacks();
        if (auto it = fallbacks.find(key); it != fallbacks.end()) ipa = it->second;
    }
    bool from_number_table = false;
    if (!ipa) {
        const auto& numbers = french_number_ipa_table();
        // The number table is keyed by the lower-cased trimmed word, not by the normalized key.
        if (auto it = numbers.find(ascii_lower(trimmed)); it != numbers.end()) {
            ipa = it->second;
            from_number_table = true;
        }
    }
    if (!ipa) {
        if (!g2p.flags.oov_rules) return {};
        ipa = french_oov_rules(trimmed, g2p.flags.with_stress);
    }
    if (ipa->empty()) return {};
    if (!g2p.flags.with_stress) return french_strip_stress(*ipa);
    if (from_number_table) return *ipa;
    return french_final_stress(*ipa);
}

std::string french_convert_words(const FrenchRuleG2p& g2p, std::string text, bool expand,
                                 std::vector<G2pWordTrace>* trace) {
    if (expand && g2p.flags.expand_cardinal_digits) text = expand_french_cardinal_digits(text);
    const std::vector<FrenchToken> tokens = french_tokenize(text);
    // Pointers into tokens stay valid because tokens is const and never resized.
    std::vector<const std::string*> words;
    for (const FrenchToken& token : tokens) {
        if (token.is_word) words.push_back(&token.word);
    }
    std::vector<std::string> ipa(words.size());
    std::vector<std::optional<std::string>> tags(words.size());
    std::optional<std::string> previous;
    // The first pass fills every word's IPA and tag, because liaison below needs the right
    // neighbour's IPA and tag.
    for (size_t j = 0; j < words.size(); ++j) {
        ipa[j] = french_word_to_ipa(g2p, *words[j]);
        tags[j] = french_choose_pos(*words[j], g2p.pos_forms, previous);
        // The state passed on comes from french_next_pos_state, not the raw tag.
        previous = french_next_pos_state(*words[j], g2p.pos_forms, tags[j]);
    }
    std::vector<std::string> final_ipa(words.size());
    for (size_t j = 0; j < words.size(); ++j) {
        if (!g2p.flags.liaison) {
            final_ipa[j] = ipa[j];
            continue;
        }
        std::string result = ipa[j];
        if (j + 1 < words.size()) {
            FrenchLiaisonClass cls = french_liaison_class(tags[j], tags[j + 1], *words[j], g2p.flags.liaison_optional);
            // An untagged "et" that would get no liaison is forced to Required.
            if (cls == FrenchLiaisonClass::None && !tags[j] && ascii_lower(*words[j]) == "et") {
                cls = FrenchLiaisonClass::Required;
            }
            // Optional links apply only when liaison_optional is set.
            const bool link = cls == FrenchLiaisonClass::Required ||
                              (cls == FrenchLiaisonClass::Optional && g2p.flags.liaison_optional);
            if (link) result = apply_french_liaison(result, ipa[j + 1], *words[j], *words[j + 1], cls);
        }
        // Words with two or more marks, such as number compounds, are left as they are.
        if (g2p.flags.with_stress && count_primary_marks(result) < 2) result = french_final_stress(result);
        final_ipa[j] = std::move(result);
    }
    std::string assembled;
    assembled.reserve(text.size() * 2);
    size_t j = 0;
    for (const FrenchToken& token : tokens) {
        if (token.is_word) {
            assembled += final_ipa[j];
            // One trace entry per word: raw token text, normalized word and final IPA.
            if (trace) trace->push_back({token.text, french_normalize_word(token.word), 2, final_ipa[j]});
            ++j;
        } else if (all_ascii_space(token.text)) {
            assembled += ' ';
        } else {
            assembled += token.text;
        }
    }
    return squeeze_spaces(assembled);
}

}  // namespace wexhollow_tts
