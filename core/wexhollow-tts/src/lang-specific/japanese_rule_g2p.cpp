/*
 * Converts Japanese text to IPA. A part-of-speech tagger splits the normalized text into tagged
 * tokens, merge_japanese_tokens joins tokens split too finely, and JapaneseOnnxG2p::token_to_ipa
 * reads each merged word. A word is read by exact dictionary match, then by splitting off a
 * particle suffix, then by the kana rules, and last by a per-character longest dictionary match.
 * The dictionary is parsed from "surface TAB reading" lines, and a prefix index over it is built
 * right after. JapaneseRuleG2p only owns a converter and forwards text to it.
 */
#include "wexhollow-tts/src/lang-specific/japanese_rule_g2p.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/japanese_kana.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

const char* const kJapaneseBundleKey = "ja/roberta_japanese_char_luw_upos_onnx";

// Accepts the CJK Unified Ideographs block, Extension A and the Compatibility Ideographs block.
bool is_kanji(char32_t cp) {
    return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0xF900 && cp <= 0xFAFF);
}
bool is_hiragana(char32_t cp) { return cp >= 0x3040 && cp <= 0x309F; }
bool is_katakana(char32_t cp) { return cp >= 0x30A0 && cp <= 0x30FF; }

// True only for a non-empty word whose every code point passes In, so an empty token never counts
// as kanji, kana or katakana.
template <bool (*In)(char32_t)>
bool all_in(const std::string& word) {
    const std::u32string codes = utf8_to_u32(word);
    return !codes.empty() && std::all_of(codes.begin(), codes.end(), In);
}

bool is_single_kanji(const std::string& word) {
    const std::u32string codes = utf8_to_u32(word);
    return codes.size() == 1 && is_kanji(codes[0]);
}

bool is_noun_tag(const std::string& tag) { return tag == "NOUN" || tag == "PROPN"; }

// The first word of the trimmed text: bytes up to its first white space.
std::string first_word(std::string_view text) {
    // An all-space text gives an empty result, which parse_japanese_dict treats as an unusable
    // line.
    const std::string trimmed = trim_ascii_whitespace(text);
    size_t end = 0;
    while (end < trimmed.size() && !is_ascii_space(static_cast<unsigned char>(trimmed[end]))) ++end;
    return trimmed.substr(0, end);
}

}  // namespace

bool dialect_is_japanese(std::string_view id) { return dialect_in(id, {"ja", "ja-jp", "japanese"}); }

std::vector<std::string> japanese_dialect_ids() {
    return unique_dialect_ids({"ja", "ja-JP", "ja_JP", "japanese", "Japanese"});
}

JapaneseDict parse_japanese_dict(std::istream& in) {
    JapaneseDict dict;
    std::string line;
    // A line is skipped when it is empty, starts with '#', has no tab, has a blank surface,
    // repeats an earlier surface or has nothing after the tab. Only the first word after the tab
    // is kept, so "X\tA B" stores A.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string surface = trim_ascii_whitespace(std::string_view(line).substr(0, tab));
        if (surface.empty() || dict.count(surface)) continue;
        std::string reading = first_word(std::string_view(line).substr(tab + 1));
        if (reading.empty()) continue;
        dict.emplace(std::move(surface), std::move(reading));
    }
    return dict;
}

JapaneseDict load_japanese_dict(const fs::path& path) {
    std::ifstream in(path);
    if (!in.is_open()) throw std::runtime_error("JapaneseOnnxG2p: cannot open dict " + path.string());
    return parse_japanese_dict(in);
}

// Keys each surface by its first UTF-8 character. Sorting longest first lets token_to_ipa stop at
// its first match and still get the longest one. The sort is not stable, but two distinct surfaces
// of equal length cannot both match at one position, so their order does not matter.
JapanesePrefixIndex build_japanese_prefix_index(const JapaneseDict& dict) {
    JapanesePrefixIndex index;
    for (const auto& [surface, reading] : dict) {
        uint32_t cp = 0;
        size_t len = 1;
        utf8_decode(surface, 0, cp, len);
        index[surface.substr(0, len)].push_back(surface);
    }
    for (auto& [first, surfaces] : index) {
        std::sort(surfaces.begin(), surfaces.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }
    return index;
}

// token_to_ipa takes the first suffix that matches in this order, so longer particles such as には
// are tried before は.
const std::vector<std::string>& japanese_particle_suffixes() {
    static const std::vector<std::string> particles = {
        "について", "によって", "に対して", "では", "には", "から", "まで", "へは",
        "は", "を", "に", "で", "と", "が", "も", "か", "や", "へ"};
    return particles;
}

TaggedWords merge_japanese_tokens(const TaggedWords& tokens) {
    TaggedWords kanji_runs;
    // Pass one joins consecutive single-kanji tokens and keeps the tag of the first: (東, PROPN),
    // (京, PROPN) become (東京, PROPN).
    for (size_t i = 0; i < tokens.size();) {
        if (!is_single_kanji(tokens[i].first)) {
            kanji_runs.push_back(tokens[i++]);
            continue;
        }
        auto merged = tokens[i++];
        while (i < tokens.size() && is_single_kanji(tokens[i].first)) merged.first += tokens[i++].first;
        kanji_runs.push_back(std::move(merged));
    }
    TaggedWords katakana_nouns;
    // Pass two joins an all-katakana noun with a following noun that is one lone kanji. Runs of
    // kanji joined in pass one are no longer single, so they stay apart.
    for (size_t i = 0; i < kanji_runs.size();) {
        const auto& token = kanji_runs[i];
        if (all_in<is_katakana>(token.first) && is_noun_tag(token.second) && i + 1 < kanji_runs.size() &&
            is_single_kanji(kanji_runs[i + 1].first) && is_noun_tag(kanji_runs[i + 1].second)) {
            katakana_nouns.emplace_back(token.first + kanji_runs[i + 1].first, token.second);
            i += 2;
        } else {
            katakana_nouns.push_back(kanji_runs[i++]);
        }
    }
    TaggedWords stems;
    // Pass three lets an all-kanji verb or adjective absorb every all-hiragana token that follows,
    // whatever its tag: (食, VERB), (べ), (た) become (食べた, VERB).
    for (size_t i = 0; i < katakana_nouns.size();) {
        auto merged = katakana_nouns[i++];
        if (all_in<is_kanji>(merged.first) && (merged.second == "VERB" || merged.second == "ADJ")) {
            while (i < katakana_nouns.size() && all_in<is_hiragana>(katakana_nouns[i].first))
                merged.first += katakana_nouns[i++].first;
        }
        stems.push_back(std::move(merged));
    }
    return stems;
}

// dict_ is declared before prefix_index_, so it is filled first and the index can be built from it
// in the initializer list.
JapaneseOnnxG2p::JapaneseOnnxG2p(const WexhollowG2POptions& options, const fs::path& model_dir,
                                 const fs::path& dict_path, bool use_cuda)
    : tagger_(&options, kJapaneseBundleKey, model_dir, use_cuda),
      dict_(load_japanese_dict(dict_path)),
      prefix_index_(build_japanese_prefix_index(dict_)) {}

// The text constructors parse the given string as dictionary content, so no dictionary file is
// opened.
JapaneseOnnxG2p::JapaneseOnnxG2p(const WexhollowG2POptions& options, const fs::path& model_dir, std::string dict_text,
                                 bool use_cuda)
    : tagger_(&options, kJapaneseBundleKey, model_dir, use_cuda) {
    std::istringstream in(std::move(dict_text));
    dict_ = parse_japanese_dict(in);
    prefix_index_ = build_japanese_prefix_index(dict_);
}

JapaneseOnnxG2p::JapaneseOnnxG2p(const fs::path& model_dir, const fs::path& dict_path, bool use_cuda)
    : tagger_(model_dir, use_cuda), dict_(load_japanese_dict(dict_path)),
      prefix_index_(build_japanese_prefix_index(dict_)) {}

JapaneseOnnxG2p::JapaneseOnnxG2p(const fs::path& model_dir, std::string dict_text, bool use_cuda)
    : tagger_(model_dir, use_cuda) {
    std::istringstream in(std::move(dict_text));
    dict_ = parse_japanese_dict(in);
    prefix_index_ = build_japanese_prefix_index(dict_);
}

// Blank input returns an empty string before the tagger runs. Tags are used only by the merge;
// each merged word is read on its own, words with no reading are dropped, and the rest are joined
// by single spaces.
std::string JapaneseOnnxG2p::convert(const std::string& text) const {
    const std::string prepared = nfc_normalize_text(trim_ascii_whitespace(text));
    if (prepared.empty()) return "";
    std::string out;
    for (const auto& [word, tag] : merge_japanese_tokens(tagger_.tag(prepared))) {
        const std::string ipa = token_to_ipa(word);
        if (ipa.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        out += ipa;
    }
    return out;
}

std::string JapaneseOnnxG2p::token_to_ipa(const std::string& word) const {
    const std::string w = nfc_normalize_text(trim_ascii_whitespace(word));
    // A word with no code point in the checked kanji and kana ranges gets an empty reading, which
    // convert drops.
    if (w.empty() || !has_japanese_script(w)) return "";
    if (const auto found = dict_.find(w); found != dict_.end()) return found->second;
    // Splits off the first particle that is a strict suffix; the stem is read recursively, and the
    // particle is read by this same method. If the stem has no reading, the search stops at that
    // particle without trying shorter ones and falls through to the rules below. For 東京では, with 東京
    // in the dictionary and では not, では matches and the result is 東京's reading followed by "deha".
    for (const std::string& particle : japanese_particle_suffixes()) {
        if (particle.size() >= w.size() || w.compare(w.size() - particle.size(), particle.size(), particle) != 0)
            continue;
        const std::string stem = token_to_ipa(w.substr(0, w.size() - particle.size()));
        if (!stem.empty()) return stem + token_to_ipa(particle);
        break;
    }
    // Pure kana goes to the rule reader as a whole, so っ and ー see their neighbours.
    if (is_kana_text(w)) return japanese_kana_to_ipa(w);
    std::string out;
    size_t at = 0;
    // Otherwise the word is walked one character at a time. The longest dictionary surface
    // starting at that character is used; if none matches, a lone kana is read by rule, and any
    // other character, such as a kanji not in the dictionary, is dropped.
    while (at < w.size()) {
        uint32_t cp = 0;
        size_t len = 1;
        utf8_decode(w, at, cp, len);
        const std::string c = w.substr(at, len);
        bool matched = false;
        if (const auto list = prefix_index_.find(c); list != prefix_index_.end()) {
            for (const std::string& surface : list->second) {
                if (w.compare(at, surface.size(), surface) == 0) {
                    // at() cannot fail here, because every indexed surface came from dict_.
                    out += dict_.at(surface);
                    at += surface.size();
                    matched = true;
                    break;
                }
            }
        }
        if (matched) continue;
        if (is_kana_text(c)) out += japanese_kana_to_ipa(c);
        at += len;
    }
    return out;
}

JapaneseRuleG2p::JapaneseRuleG2p(const WexhollowG2POptions& options, const fs::path& model_dir,
                                 const fs::path& dict_path, bool use_cuda)
    : converter_(std::make_unique<JapaneseOnnxG2p>(options, model_dir, dict_path, use_cuda)) {}

JapaneseRuleG2p::JapaneseRuleG2p(const WexhollowG2POptions& options, const fs::path& model_dir, std::string dict_text,
                                 bool use_cuda)
    : converter_(std::make_unique<JapaneseOnnxG2p>(options, model_dir, std::move(dict_text), use_cuda)) {}

JapaneseRuleG2p::JapaneseRuleG2p(const fs::path& model_dir, const fs::path& dict_path, bool use_cuda)
    : converter_(std::make_unique<JapaneseOnnxG2p>(model_dir, dict_path, use_cuda)) {}

JapaneseRuleG2p::JapaneseRuleG2p(const fs::path& model_dir, std::string dict_text, bool use_cuda)
    : converter_(std::make_unique<JapaneseOnnxG2p>(model_dir, std::move(dict_text), use_cuda)) {}

// The trace is ignored; the whole text goes through the owned converter.
std::string JapaneseRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* /*trace*/) {
    return converter_->convert(text);
}

}  // namespace wexhollow_tts
