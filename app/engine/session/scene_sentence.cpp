/*
 * Turns an Approach into the short second-person scene the NPC is given: the time of day and
 * weather, indoors or out, asleep or busy, then one sentence on how the player comes up. Each
 * helper maps a number onto fixed phrases and returns empty for an unknown value, and
 * scene_sentence leaves out whatever is unknown.
 */
#include "engine/session/scene_sentence.hpp"

namespace wexhollow {

std::string daypart(double hour) {
    if (hour < 0 || hour > 24) return {};
    // Night wraps past midnight: below 4.7 or from 21.3 on. So 21.0 is evening and 5.0 is morning.
    if (hour < 4.7 || hour >= 21.3) return "night";
    if (hour < 9.5) return "morning";
    if (hour < 12) return "late morning";
    if (hour < 15) return "early afternoon";
    if (hour < 18) return "late afternoon";
    return "evening";
}

std::string weather_words(double rain) {
    if (rain < 0) return {};
    // Negatives returned above, so only exactly 0 is dry; any rain below 0.6 is drizzly.
    if (rain <= 0) return "dry";
    if (rain >= 0.6) return "pouring with rain";
    return "drizzly";
}

std::string wealth_words(double charisma) {
    if (charisma >= 0.9) return "looks like a noble";
    if (charisma >= 0.6) return "looks well-to-do";
    if (charisma >= 0.3) return "looks ordinary";
    return "looks wretched";
}

std::string join_with_and(const std::vector<std::string>& phrases) {
    if (phrases.empty()) return {};
    if (phrases.size() == 1) return phrases[0];
    if (phrases.size() == 2) return phrases[0] + " and " + phrases[1];
    std::string out;
    for (size_t i = 0; i < phrases.size(); ++i) {
        if (i > 0) out += i + 1 == phrases.size() ? ", and " : ", ";
        out += phrases[i];
    }
    return out;
}

std::string scene_sentence(const Approach& a, std::string_view clause) {
    std::vector<std::string> sentences;
    std::string d = daypart(a.hour);
    std::string w = weather_words(a.rain);
    if (!d.empty() || !w.empty())
        sentences.push_back("It is " + d + (!d.empty() && !w.empty() ? " and " : "") + w + ".");
    // indoors has three cases: 0 is outdoors, a positive value is indoors, and a negative value is
    // unknown and left unsaid.
    if (a.indoors == 0) sentences.push_back("You are out of doors.");
    else if (a.indoors > 0) sentences.push_back("You are indoors.");

    // Being asleep outranks the doing clause, which outranks chatting; only one of these is said.
    bool asleep = a.asleep || a.activity == "sleeping";
    if (asleep) sentences.push_back("You are asleep.");
    else if (!clause.empty()) sentences.push_back("You are busy " + std::string(clause) + ".");
    else if (a.chatting) sentences.push_back("You are in the middle of talking to somebody else.");

    std::vector<std::string> phrases;
    // A negative charisma or health means unknown and adds no phrase.
    if (a.charisma >= 0) phrases.push_back(wealth_words(a.charisma));
    if (a.blood >= 0.3) phrases.push_back("is bloody");
    if (a.health >= 0 && a.health < 30) phrases.push_back("is injured");
    if (a.dirt > 0.9) phrases.push_back("is filthy");
    if (a.drink >= 0.6) phrases.push_back("is drunk");
    if (a.armed) phrases.push_back("has a weapon in hand");
    std::string player = a.met ? "Henry, the young man you have spoken to before" : "A young man";
    // For a met player with two phrases: "Henry, the young man you have spoken to before, who
    // looks ordinary and is drunk, walks up to you." Unmet, it reads "A young man who looks
    // ordinary walks up to you."
    if (!phrases.empty()) player += (a.met ? ", who " : " who ") + join_with_and(phrases);
    if (a.met) player += ",";
    player += asleep ? " wakes you." : " walks up to you.";
    sentences.push_back(std::move(player));

    std::string out;
    for (const auto& s : sentences) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

}  // namespace wexhollow
