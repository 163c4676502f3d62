/*
 * Implements a WordPiece tokenizer: a vocabulary whose line numbers are ids, settings from a JSON
 * config, normalization, splitting into words and punctuation, greedy longest-match subwords and
 * the final encoding. Every entry point normalizes in two stages, clean_and_compose and then
 * case_and_accents. wordpiece_tokenize applies them to the whole text while basic_tokenize cases
 * each word alone, and it throws unless those tokens reappear in order in the normalized text.
 */
#include "wexhollow-tts/src/g2p/subword_tokenizer.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

utf8proc_category_t category_of(uint32_t cp) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

bool is_dropped(uint32_t cp) {
    // Tab, newline and carriage return are control characters but are kept so is_white turns them
    // into spaces; NUL, the replacement character and the control, format, private-use and
    // unassigned categories are dropped.
    if (cp == 0x09 || cp == 0x0A || cp == 0x0D) return false;
    if (cp == 0 || cp == 0xFFFD) return true;
    const utf8proc_category_t c = category_of(cp);
    return c == UTF8PROC_CATEGORY_CC || c == UTF8PROC_CATEGORY_CF || c == UTF8PROC_CATEGORY_CO ||
           c == UTF8PROC_CATEGORY_CN;
}

bool is_white(uint32_t cp) {
    // The space-separator category makes non-breaking and other wide spaces plain spaces too.
    return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || category_of(cp) == UTF8PROC_CATEGORY_ZS;
}

bool is_split_punctuation(uint32_t cp) {
    // The ASCII ranges cover every printable non-alphanumeric character, so symbols such as dollar
    // or tilde split off although is_unicode_punctuation excludes them.
    return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
           (cp >= 0x7B && cp <= 0x7E) || is_unicode_punctuation(cp);
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t cp : text) utf8_append(out, cp);
    return out;
}

std::u32string nfc(const std::u32string& text) { return utf8_to_u32(nfc_normalize_text(to_utf8(text))); }

// Clean, space the ideographs, compose.
std::u32string clean_and_compose(const std::u32string& text, const BasicTokenizerOptions& options) {
    std::u32string cleaned;
    cleaned.reserve(text.size());
    for (const char32_t cp : text) {
        if (is_dropped(cp)) continue;
        if (is_white(cp)) {
            cleaned.push_back(U' ');
        } else if (options.tokenize_chinese_chars && is_han_ideograph(cp)) {
            // Each ideograph becomes a word of its own for basic_tokenize.
            cleaned.push_back(U' ');
            cleaned.push_back(cp);
            cleaned.push_back(U' ');
        } else {
            cleaned.push_back(cp);
        }
    }
    return nfc(cleaned);
}

bool strips_accents(const BasicTokenizerOptions& options) {
    // An explicit strip_accents setting wins; unset, accents are stripped exactly when
    // lowercasing.
    if (options.do_lower_case) return options.strip_accents.value_or(true);
    return options.strip_accents.value_or(false);
}

void lower_in_place(std::u32string& text) {
    // A per-code-point mapping, so the length never changes and lowercasing alone keeps indices
    // aligned.
    for (char32_t& cp : text) cp = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

// NFD without the nonspacing marks, composed again; unchanged when the text
// cannot be decomposed.
std::u32string strip_accents(const std::u32string& text) {
    const std::optional<std::string> decomposed = try_nfd_normalize_text(to_utf8(text));
    if (!decomposed) return text;
    std::u32string kept;
    for (const char32_t cp : utf8_to_u32(*decomposed))
        if (category_of(cp) != UTF8PROC_CATEGORY_MN) kept.push_back(cp);
    return nfc(kept);
}

std::u32string case_and_accents(std::u32string text, const BasicTokenizerOptions& options) {
    if (options.do_lower_case) lower_in_place(text);
    if (strips_accents(options)) text = strip_accents(text);
    return text;
}

// A missing token throws std::out_of_range, as std::unordered_map::at would.
int64_t id_of(const WordPieceVocab& vocab, const std::string& token) {
    const auto found = vocab.find(token);
    if (found == vocab.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

bool get_flag(const nlohmann::json& config, const char* key, bool fallback) {
    if (!config.contains(key)) return fallback;
    // A present key that is not a boolean throws the JSON library's type error.
    return config.at(key).get<bool>();
}

}  // namespace

bool is_unicode_punctuation(uint32_t cp) {
    switch (category_of(cp)) {
        case UTF8PROC_CATEGORY_PC:
        case UTF8PROC_CATEGORY_PD:
        case UTF8PROC_CATEGORY_PS:
        case UTF8PROC_CATEGORY_PE:
        case UTF8PROC_CATEGORY_PI:
        case UTF8PROC_CATEGORY_PF:
        case UTF8PROC_CATEGORY_PO:
            return true;
        default:
            return false;
    }
}

// Each line's zero-based number is its token's id, a trailing carriage return is removed, an empty
// line maps the empty string, and a repeated token keeps its later id. A final newline adds no
// empty entry, so "a\nb\n" gives a=0 and b=1.
WordPieceVocab read_wordpiece_vocab(std::string_view text) {
    WordPieceVocab vocab;
    int64_t line = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view token = text.substr(start, end - start);
        if (!token.empty() && token.back() == '\r') token.remove_suffix(1);
        vocab[std::string(token)] = line++;
        if (last) break;
        start = end + 1;
    }
    return vocab;
}

WordPieceSettings parse_wordpiece_settings(std::string_view config_text, bool default_do_lower_case) {
    const nlohmann::json config = nlohmann::json::parse(config_text);
    config.get_ref<const nlohmann::json::object_t&>();  // the library's type error for anything else
    WordPieceSettings settings;
    settings.options.do_lower_case = get_flag(config, "do_lower_case", default_do_lower_case);
    settings.options.tokenize_chinese_chars = get_flag(config, "tokenize_chinese_chars", true);
    // A null strip_accents leaves the option unset, so strips_accents falls back to the
    // lowercasing rule.
    if (config.contains("strip_accents") && !config.at("strip_accents").is_null())
        settings.options.strip_accents = config.at("strip_accents").get<bool>();
    // The three special tokens are required; a missing key or a non-string value throws.
    settings.unk_token = config.at("unk_token").get<std::string>();
    settings.cls_token = config.at("cls_token").get<std::string>();
    settings.sep_token = config.at("sep_token").get<std::string>();
    return settings;
}

std::u32string normalize_wordpiece_text(const std::u32string& text, const BasicTokenizerOptions& options) {
    return case_and_accents(clean_and_compose(text, options), options);
}

// source holds, for each code point of normalized, the index in before_case it came from.
TracedNormalization normalize_wordpiece_text_traced(const std::u32string& text, const BasicTokenizerOptions& options) {
    TracedNormalization traced;
    traced.before_case = clean_and_compose(text, options);
    traced.normalized = case_and_accents(traced.before_case, options);
    // Character by character, which is what the whole text gives unless a
    // stripped mark let two neighbours compose.
    std::u32string rebuilt;
    std::vector<int32_t> source;
    for (size_t i = 0; i < traced.before_case.size(); ++i) {
        const std::u32string one = case_and_accents(traced.before_case.substr(i, 1), options);
        rebuilt += one;
        // Every output code point of character i records i; a character that normalizes to
        // nothing, such as a lone nonspacing mark when accents are stripped, records none.
        source.insert(source.end(), one.size(), static_cast<int32_t>(i));
    }
    if (rebuilt == traced.normalized) {
        traced.source = std::move(source);
    } else {
        // The fallback maps positions one to one, clamped to the last input index, so it only
        // approximates once the texts diverge.
        const auto last = static_cast<int32_t>(traced.before_case.size()) - 1;
        for (size_t i = 0; i < traced.normalized.size(); ++i)
            traced.source.push_back(std::min(static_cast<int32_t>(i), last));
    }
    return traced;
}

// Example: with lowercasing, "Hello, world!" gives hello, the comma, world and the exclamation
// mark, each punctuation character as its own token.
std::vector<std::u32string> basic_tokenize(const std::u32string& text, const BasicTokenizerOptions& options) {
    const std::u32string prepared = clean_and_compose(text, options);
    std::vector<std::u32string> tokens;
    size_t i = 0;
    while (i < prepared.size()) {
        while (i < prepared.size() && is_white(prepared[i])) ++i;
        size_t end = i;
        while (end < prepared.size() && !is_white(prepared[end])) ++end;
        if (end == i) break;
        const std::u32string word = case_and_accents(prepared.substr(i, end - i), options);
        std::u32string run;
        for (const char32_t cp : word) {
            if (is_split_punctuation(cp)) {
                if (!run.empty()) tokens.push_back(std::move(run));
                run.clear();
                tokens.push_back(std::u32string(1, cp));
            } else if (is_white(cp)) {
                if (!run.empty()) tokens.push_back(std::move(run));
                run.clear();
            } else {
                run.push_back(cp);
            }
        }
        if (!run.empty()) tokens.push_back(std::move(run));
        i = end;
    }
    return tokens;
}

// At each start the longest substring found in the vocabulary is taken, with "##" before any piece
// not at the word start. A token longer than limit code points, or a position where nothing
// matches, yields the unknown token alone. Example: with play and ##ing in the vocabulary, playing
// gives play and ##ing.
std::vector<std::u32string> wordpiece_split(const std::u32string& token, const WordPieceVocab& vocab,
                                            const std::string& unk_token, size_t limit) {
    const std::u32string unk = utf8_to_u32(unk_token);
    if (token.size() > limit) return {unk};
    std::vector<std::u32string> pieces;
    size_t start = 0;
    while (start < token.size()) {
        size_t end = token.size();
        bool found = false;
        while (end > start) {
            std::u32string candidate = token.substr(start, end - start);
            if (start > 0) candidate.insert(0, U"##");
            if (vocab.count(to_utf8(candidate))) {
                pieces.push_back(std::move(candidate));
                found = true;
                break;
            }
            --end;
        }
        if (!found) return {unk};
        start = end;
    }
    return pieces;
}

WordPieceEncoding wordpiece_tokenize(const std::u32string& text, const WordPieceVocab& vocab,
                                     const BasicTokenizerOptions& options, const std::string& unk_token,
                                     const std::string& cls_token, const std::string& sep_token,
                                     std::string_view message_prefix) {
    WordPieceEncoding encoding;
    encoding.normalized_text = normalize_wordpiece_text(text, options);
    const std::u32string& normalized = encoding.normalized_text;
    const std::vector<std::u32string> basic = basic_tokenize(text, options);

    // spans holds each basic token's half-open code point range in the normalized text, found left
    // to right while skipping only spaces.
    std::vector<std::pair<int32_t, int32_t>> spans;
    size_t at = 0;
    for (const std::u32string& token : basic) {
        while (at < normalized.size() && normalized[at] == U' ') ++at;
        // Fails whenever the basic token differs from the normalized text here, for instance when
        // a word's case and accent handling alone differs from that of the whole text.
        if (at + token.size() > normalized.size() || normalized.compare(at, token.size(), token) != 0) {
            throw std::runtime_error(std::string(message_prefix) + "basic token alignment failed at offset " +
                                     std::to_string(at));
        }
        spans.emplace_back(static_cast<int32_t>(at), static_cast<int32_t>(at + token.size()));
        at += token.size();
    }

    std::vector<std::string> texts;
    // The class token, like the separator, gets offset (0, 0), which later keeps it out of every
    // word group.
    encoding.input_ids.push_back(id_of(vocab, cls_token));
    encoding.offsets.emplace_back(0, 0);
    texts.push_back(cls_token);
    for (size_t t = 0; t < basic.size(); ++t) {
        size_t position = static_cast<size_t>(spans[t].first);
        for (const std::u32string& piece : wordpiece_split(basic[t], vocab, unk_token)) {
            std::string piece_text = to_utf8(piece);
            // An unknown piece covers the whole basic token's span.
            if (piece_text == unk_token) {
                encoding.input_ids.push_back(id_of(vocab, unk_token));
                encoding.offsets.push_back(spans[t]);
                texts.push_back(std::move(piece_text));
                break;
            }
            // Continuation pieces are checked and offset without their "##", so pieces of one word
            // cover adjacent ranges.
            const bool continued = piece.size() >= 2 && piece[0] == U'#' && piece[1] == U'#';
            const std::u32string_view bare = std::u32string_view(piece).substr(continued ? 2 : 0);
            if (position + bare.size() > normalized.size() || normalized.compare(position, bare.size(), bare) != 0)
                throw std::runtime_error(std::string(message_prefix) + "subword span mismatch");
            encoding.offsets.emplace_back(static_cast<int32_t>(position), static_cast<int32_t>(position + bare.size()));
            position += bare.size();
            const auto found = vocab.find(piece_text);
            encoding.input_ids.push_back(found != vocab.end() ? found->second : id_of(vocab, unk_token));
            texts.push_back(std::move(piece_text));
        }
    }
    encoding.input_ids.push_back(id_of(vocab, sep_token));
    encoding.offsets.emplace_back(0, 0);
    texts.push_back(sep_token);

    // word_groups lists token indices per word; tokens with offset (0, 0) are left out and the
    // first remaining token opens the first group.
    bool open = false;
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto [start, end] = encoding.offsets[i];
        if (texts[i] == cls_token || texts[i] == sep_token || (start == 0 && end == 0)) continue;
        if (!open) {
            encoding.word_groups.push_back({static_cast<int32_t>(i)});
            open = true;
            continue;
        }
        const int32_t prev_end = encoding.offsets[static_cast<size_t>(encoding.word_groups.back().back())].second;
        bool split = false;
        // A gap after the previous piece made only of whitespace starts a new word; touching
        // pieces stay together.
        if (start > prev_end) {
            split = true;
            for (int32_t p = prev_end; p < start; ++p)
                if (!is_white(normalized[static_cast<size_t>(p)])) split = false;
        }
        // Punctuation right after a non-punctuation character starts a new word, but a word after
        // punctuation joins it: "a,b" groups as a, then the comma with b. Only Unicode punctuation
        // categories count here.
        if (!split && prev_end >= 1 && static_cast<size_t>(start) < normalized.size() &&
            !is_unicode_punctuation(normalized[static_cast<size_t>(prev_end - 1)]) &&
            is_unicode_punctuation(normalized[static_cast<size_t>(start)]))
            split = true;
        if (split) encoding.word_groups.push_back({static_cast<int32_t>(i)});
        else encoding.word_groups.back().push_back(static_cast<int32_t>(i));
    }
    return encoding;
}

}  // namespace wexhollow_tts
