/*
 * Builds, once, a map from hyphenated French number words to IPA that carries one stress mark per
 * component. build_table makes each compound by joining the tens IPA, an optional linking "t" and
 * the unit IPA from kUnitIpa. Keys are lower-case and hyphen-joined, in the same spelling
 * french::below_100 produces, for example "vingt-et-un" or "quatre-vingt-dix-neuf".
 * french_number_ipa_table builds the map in a function-local static and returns a const reference
 * to it.
 */
#include "wexhollow-tts/src/lang-specific/french_number_ipa.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace wexhollow_tts {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Unit spellings with their IPA. The "et-" entries already include the "e" of "et", and the teens
// keep one mark per part, so "dix-sept" has two.
constexpr std::array<Pair, 21> kUnitIpa = {{{"et-un", "eˈœ̃"},
                                            {"un", "ˈœ̃"},
                                            {"deux", "dˈø"},
                                            {"trois", "tʁwˈa"},
                                            {"quatre", "kˈatʁ"},
                                            {"cinq", "sˈɛ̃k"},
                                            {"six", "sˈis"},
                                            {"sept", "sˈɛt"},
                                            {"huit", "yˈit"},
                                            {"neuf", "nˈœf"},
                                            {"dix", "dˈis"},
                                            {"onze", "ˈɔ̃z"},
                                            {"et-onze", "eˈɔ̃z"},
                                            {"douze", "dˈuz"},
                                            {"treize", "tʁˈɛz"},
                                            {"quatorze", "katˈɔʁz"},
                                            {"quinze", "kˈɛ̃z"},
                                            {"seize", "sˈɛz"},
                                            {"dix-sept", "dˈisˈɛt"},
                                            {"dix-huit", "dˈizyˈit"},
                                            {"dix-neuf", "dˈiznˈœf"}}};

// Linear scan that returns an empty string for an unknown name. Every unit that build_table passes
// in is listed in kUnitIpa.
std::string unit_ipa(std::string_view unit) {
    for (const auto& [name, ipa] : kUnitIpa) {
        if (name == unit) return std::string(ipa);
    }
    return {};
}

std::unordered_map<std::string, std::string> build_table() {
    std::unordered_map<std::string, std::string> table;
    // Key is tens + "-" + unit and value is tens_ipa + link + unit IPA. For example, add("vingt",
    // "vˈɛ̃t", "deux", "") stores "vingt-deux" → "vˈɛ̃tdˈø". emplace keeps the first value if a
    // key repeats.
    const auto add = [&](std::string_view tens, std::string_view tens_ipa, std::string_view unit,
                         std::string_view link) {
        table.emplace(std::string(tens) + "-" + std::string(unit),
                      std::string(tens_ipa) + std::string(link) + unit_ipa(unit));
    };
    constexpr std::array<Pair, 4> tens = {{{"vingt", "vˈɛ̃"}, {"trente", "tʁˈɑ̃t"}, {"quarante", "kaʁˈɑ̃t"},
                                           {"cinquante", "sɛ̃kˈɑ̃t"}}};
    // Only 1 to 9, with 1 spelled "et-un", so the table has "vingt-et-un" but no "vingt-un". The
    // round tens enter through the emplace at the top of the loop.
    constexpr std::array<std::string_view, 9> small = {"et-un", "deux", "trois", "quatre", "cinq",
                                                       "six",   "sept", "huit",  "neuf"};
    for (const auto& [word, alone] : tens) {
        table.emplace(word, alone);
        // vingt sounds its t before a unit; the others end in it already
        const std::string before = std::string(alone) + (word == "vingt" ? "t" : "");
        for (const std::string_view unit : small) add(word, before, unit, "");
    }
    // Units 1 to 19, joined to soixante (61–79) and to quatre-vingt (81–99). The form
    // "soixante-et-onze" is added separately on the next line.
    constexpr std::array<std::string_view, 19> above_sixty = {
        "un",   "deux",   "trois",  "quatre",   "cinq",   "six",   "sept",     "huit",     "neuf",    "dix",
        "onze", "douze",  "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"};
    for (const std::string_view unit : above_sixty) add("soixante", "swasˈɑ̃t", unit, "");
    add("soixante", "swasˈɑ̃t", "et-onze", "");
    // The standalone 80 keeps its s. The compounds below use "quatre-vingt" without it.
    table.emplace("quatre-vingts", "kˈatʁvˈɛ̃");
    for (const std::string_view unit : above_sixty) {
        // For these units the t is sounded: "quatre-vingt-onze" → "kˈatʁvˈɛ̃tˈɔ̃z".
        // "quatre-vingt-un" gets no t: "kˈatʁvˈɛ̃ˈœ̃".
        const bool linked = unit == "deux" || unit == "trois" || unit == "quatre" || unit == "cinq" ||
                            unit == "six" || unit == "sept" || unit == "huit" || unit == "neuf" || unit == "onze";
        add("quatre-vingt", "kˈatʁvˈɛ̃", unit, linked ? "t" : "");
    }
    // The three teens are also keys on their own.
    for (const std::string_view teen : {"dix-sept", "dix-huit", "dix-neuf"}) table.emplace(teen, unit_ipa(teen));
    return table;
}

}  // namespace

const std::unordered_map<std::string, std::string>& french_number_ipa_table() {
    static const std::unordered_map<std::string, std::string> table = build_table();
    return table;
}

}  // namespace wexhollow_tts
