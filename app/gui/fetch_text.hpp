#pragma once
// A small document (the published manifest) read over HTTP(S) into memory
// in one GET: no retries, no resume, at most 8 MiB.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace wexhollow::gui {

inline constexpr size_t fetch_text_limit = 8388608;

// The body exactly as received when the final answer is 200; otherwise
// nothing, with the reason in *reason when given. cancel may be empty.
// ca_file, which only tests give, replaces the system's CA bundle.
std::optional<std::string> fetch_text(const std::string& url, std::string* reason, const std::function<bool()>& cancel,
                                      const std::filesystem::path& ca_file = {});

}  // namespace wexhollow::gui
