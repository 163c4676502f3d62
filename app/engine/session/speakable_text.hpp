#pragma once
// Turning a model's reply into text that can be spoken and shown: stage
// directions between asterisks and dashes of every kind never reach the
// voice. UTF-8 in and out; only ASCII bytes are classified.
#include <string>
#include <string_view>

namespace wexhollow {

// drop_asterisk_spans then replace_dashes. While streaming (final false) the
// end that later text may still change is held back.
std::string speakable_text(std::string_view text, bool final);

// Drops stage directions between asterisks and keeps emphasised words;
// while streaming it stops where later text decides what an asterisk means.
std::string drop_asterisk_spans(std::string_view text, bool final);

// Replaces em and en dashes, runs of hyphens and a spaced hyphen with the
// full stop, comma or space that reads the same.
std::string replace_dashes(std::string_view text);

}  // namespace wexhollow
