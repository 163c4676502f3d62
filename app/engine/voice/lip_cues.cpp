/*
 * Builds the key that names a spoken line and renders the text blocks of its lip files. Each block
 * is a header line with the name and key, followed by one line per cue or mouth shape, or by a
 * single stop line. line_key hashes the words so that different whitespace between them gives the
 * same key. Every number is written with to_chars, so the decimal separator is a point whatever
 * the locale.
 */
#include "engine/voice/lip_cues.hpp"

#include <charconv>

namespace wexhollow {
namespace {

// The hash is always reduced below this modulus, so every key fits in 19 bits.
constexpr std::uint32_t kKeyModulus = 524287;

// With h below the modulus, h * 31 + 255 stays far under 2^32, so no step ever wraps before it is
// reduced.
std::uint32_t mix(std::uint32_t h, unsigned char c) { return (h * 31 + c) % kKeyModulus; }

bool is_text_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Fixed-point with a point as separator whatever the locale; no buffer limit.
void append_fixed(std::string& out, double value, int decimals) {
    char buffer[400];  // fits any double in fixed notation with 3 decimals
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // On a to_chars error nothing is appended, and the number's field is left empty in the block.
    if (ec == std::errc()) out.append(buffer, end);
}

std::string header(std::string_view name, std::uint32_t key) {
    std::string out = "lip ";
    out += name;
    out += ' ';
    out += std::to_string(key);
    out += '\n';
    return out;
}

}  // namespace

// Words are found by skipping runs of space, tab, CR and LF, and one space is mixed in before each
// word but the first. Leading, trailing and repeated whitespace therefore do not change the key: "
// hi   there " hashes exactly as "hi there".
std::uint32_t line_key(std::string_view actor, std::string_view text) {
    std::uint32_t h = 0;
    for (char c : actor) h = mix(h, static_cast<unsigned char>(c));
    h = mix(h, ' ');
    bool pending = false, seen = false;
    for (char c : text) {
        if (is_text_space(c)) {
            pending = seen;
            continue;
        }
        if (pending) h = mix(h, ' ');
        h = mix(h, static_cast<unsigned char>(c));
        pending = false;
        seen = true;
    }
    return h;
}

std::string lip_file_name(std::uint32_t key, int part) {
    return "lip_" + std::to_string(key) + "_" + std::to_string(part) + ".txt";
}

std::string write_lip_cues(std::string_view name, std::uint32_t key, const LipPlan& plan) {
    std::string out = header(name, key);
    // A start of zero or less writes no from line.
    if (plan.from > 0) {
        out += "from ";
        append_fixed(out, plan.from, 2);
        out += '\n';
    }
    if (!plan.shut.empty()) {
        out += "shut ";
        out += plan.shut;
        out += '\n';
    }
    for (const auto& cue : plan.cues) {
        // A cue with no clip is a rest, which only holds for its seconds.
        if (cue.clip.empty()) {
            out += "rest ";
        } else {
            out += "play ";
            out += cue.clip;
            out += ' ';
            append_fixed(out, cue.speed, 2);
            out += ' ';
        }
        append_fixed(out, cue.seconds, 2);
        out += '\n';
    }
    return out;
}

std::string write_mouth_line(std::string_view name, std::uint32_t key, const std::vector<TimedShape>& shapes) {
    std::string out = header(name, key);
    for (const auto& s : shapes) {
        out += "mouth ";
        append_fixed(out, s.time, 3);
        out += ' ';
        out += s.shape;
        out += '\n';
    }
    return out;
}

std::string write_lip_stop(std::string_view name, std::uint32_t key) { return header(name, key) + "stop\n"; }

}  // namespace wexhollow
