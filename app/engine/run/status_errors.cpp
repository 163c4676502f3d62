/*
 * Holds at most three error messages, newest first, each tagged with the rule whose event clears
 * it. add moves a repeated message to the front, clear drops every message under one rule, and
 * text joins what is left.
 */
#include "engine/run/status_errors.hpp"

#include <algorithm>

#include "engine/world/sqlite_statement.hpp"

namespace wexhollow {

namespace {
constexpr size_t kMostErrorsShown = 3;
}  // namespace

bool StatusErrors::add(std::string_view message, Until rule) {
    if (message.empty()) return false;
    // Adding the newest message again under the same rule reports no change, so a repeating error
    // does not force a status rewrite.
    if (!held_.empty() && held_.front().message == message && held_.front().rule == rule) return false;
    // An older copy under any rule is dropped, so each message appears once and takes the new
    // rule.
    std::erase_if(held_, [&](const Held& h) { return h.message == message; });
    held_.insert(held_.begin(), Held{std::string(message), rule});
    if (held_.size() > kMostErrorsShown) held_.resize(kMostErrorsShown);
    return true;
}

bool StatusErrors::clear(Until rule) {
    return std::erase_if(held_, [&](const Held& h) { return h.rule == rule; }) > 0;
}

std::string StatusErrors::text() const {
    std::string out;
    for (const Held& h : held_) out += (out.empty() ? "" : " ") + h.message;
    return out;
}

StatusErrors::Until rule_of_message(std::string_view message) {
    return is_database_read_error(message) ? StatusErrors::Until::database_read : StatusErrors::Until::reply_whole;
}

}  // namespace wexhollow
