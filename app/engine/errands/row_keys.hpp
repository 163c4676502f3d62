#pragma once
// Small pieces the conversation, the persona text and the turn files share:
// the keys of the dictation rewrite rows, the condition lists of chained
// quests, the "@quest" tag line, paragraphs of a block, and the check
// whether a streamed reply opens by repeating an earlier line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

// A rewrite row key read back: step 0 and mode -1 when it is none.
struct RowMode {
    int32_t step = 0;
    int32_t mode = -1;  // 0 write, 1 reconsider, 2 soften, 3 embellish
};

struct OpeningCheck {
    size_t skip = 0;  // bytes to leave out at the start of the reply
    bool decided = false;
};

std::string plea_rewrite_mode(int32_t step, int32_t mode);
RowMode row_mode(std::string_view key);
// An empty list holds; otherwise one '|'-separated item must hold for `how`.
bool conditions_hold(std::string_view how, std::string_view conditions);
std::string quest_tag_line(std::string_view quest_id, std::string_view directive);
std::vector<std::string> split_paragraphs(std::string_view text);
void skip_repeated_opening(OpeningCheck& check, const std::vector<std::string_view>& earlier,
                           std::string_view reply);

}  // namespace wexhollow
