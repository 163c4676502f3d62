/*
 * Turns a conversation into one YES/NO question for the model, sets options that make the answer
 * greedy and short, and reads a verdict back. When the backend reports a yes share, the share
 * alone decides, using two thresholds. Otherwise the reply text is parsed, first by its first word
 * and then by scanning every word. The note and word helpers format that verdict for log lines.
 */
#include "engine/errands/yes_no_judge.hpp"

#include <cctype>
#include <cstdio>
#include <string>

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

std::vector<Message> yes_no_question(std::vector<Message> messages, std::string_view question) {
    std::string ask = "(Answer this one question with a single word, YES or NO, and nothing else: ";
    ask.append(question);
    ask.push_back(')');
    // When the player spoke last, their words are wrapped in quotes after the question in the same
    // message, for example: (Answer ... go?)\n\n"Hello there". Otherwise the question becomes a
    // new user message.
    if (!messages.empty() && messages.back().role == "user")
        messages.back().content = ask + "\n\n\"" + messages.back().content + "\"";
    else
        messages.push_back({"user", std::move(ask)});
    return messages;
}

Options judge_options(Options options, bool share_decides) {
    // One token is enough when the share read at the first token decides. Four tokens leave room
    // for a word like "nope" plus punctuation when only the text can decide.
    options.reply_tokens = share_decides ? 1 : 4;
    options.temperature = 0.0;
    options.top_k = 1;
    options.read_yes_share = true;
    return options;
}

int parse_verdict(std::string_view reply) {
    // The byte is cast to unsigned char before isalpha, because negative char values are undefined
    // there.
    auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    // The first word decides alone when it is a plain yes or no.
    size_t at = 0;
    while (at < reply.size() && !letter(reply[at])) ++at;
    std::string first;
    while (at < reply.size() && letter(reply[at])) first.push_back(ascii_lower(reply[at++]));
    // Leading non-letters are skipped, so "**Yes.**" gives first = "yes" and wins at once, even if
    // a "no" comes later.
    if (first == "yes" || first == "yeah" || first == "aye" || first == "ay") return kVerdictYes;
    if (first == "no" || first == "nope" || first == "nay") return kVerdictNo;
    bool yes = false, no = false;
    std::string word;
    auto end_word = [&] {
        if (word == "yes" || word == "aye") yes = true;
        if (word == "no" || word == "nay") no = true;
        word.clear();
    };
    for (char c : reply) {
        if (letter(c))
            word.push_back(ascii_lower(c));
        else
            end_word();
    }
    // Closes the last word, since a reply ending in a letter never reaches the else branch above.
    end_word();
    if (yes && !no) return kVerdictYes;
    if (no && !yes) return kVerdictNo;
    return kVerdictUnclear;
}

int judge_verdict(std::optional<double> yes_share, std::string_view reply) {
    if (!yes_share) return parse_verdict(reply);
    // With the thresholds at 0.70 and 0.45, a share of 0.80 gives yes, 0.30 gives no, and 0.55
    // gives unclear, whatever the text said.
    if (*yes_share >= kYesShareAtLeast) return kVerdictYes;
    if (*yes_share <= kNoShareAtMost) return kVerdictNo;
    return kVerdictUnclear;
}

std::string yes_share_note(std::optional<double> yes_share) {
    if (!yes_share) return "";
    char text[32];
    // 32 bytes hold the fixed text plus any %.2f of a share between 0 and 1, for example ", yes
    // share 0.55".
    std::snprintf(text, sizeof text, ", yes share %.2f", *yes_share);
    return text;
}

const char* verdict_word(int verdict) {
    if (verdict == kVerdictYes) return "yes";
    if (verdict == kVerdictNo) return "no";
    return "unclear";
}

}  // namespace wexhollow
