/*
 * Turns a development folder's index.html, app.css and app.js into the single document the window
 * is handed. page_for_folder asks page_from_folder, which reads the three in that order, each
 * capped at page_file_bytes, and merges them with inline_assets. On the first failure
 * page_from_folder returns nothing, and page_for_folder shows the error instead.
 */
#include "gui/page_assembly.hpp"

#include "wexhollow-utils/small_file.hpp"

namespace wexhollow::gui {
namespace {

// A page being worked on is far smaller.
constexpr uint64_t page_file_bytes = 64 << 20;

// Escapes only &, < and >, which is enough for text inside an element; quotes are left alone. The
// reserve is a lower bound, as each escape lengthens the text.
std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

}  // namespace

std::string inline_assets(std::string_view html, std::string_view css, std::string_view js) {
    // A "</script" inside the script would end its element early.
    std::string script(js);
    // Each match gets a backslash after its '<'. Searching on from three places later skips the
    // match just changed.
    for (size_t at = script.find("</script"); at != std::string::npos; at = script.find("</script", at + 3))
        script.insert(at + 1, 1, '\\');

    std::string page;
    page.reserve(html.size() + css.size() + script.size() + 64);
    size_t start = 0;
    // A matching line is replaced whole, so anything else on it is lost. Each kept line gets a
    // line feed, so the page ends in one even when the HTML does not.
    while (start < html.size()) {
        size_t end = html.find('\n', start);
        if (end == std::string_view::npos) end = html.size();
        std::string_view line = html.substr(start, end - start);
        start = end + 1;
        if (line.find("data-dev") != std::string_view::npos) continue;
        if (line.find("href=\"app.css\"") != std::string_view::npos) {
            page.append("<style>\n").append(css).append("\n</style>\n");
        } else if (line.find("src=\"app.js\"") != std::string_view::npos) {
            page.append("<script>\n").append(script).append("\n</script>\n");
        } else {
            page.append(line).append("\n");
        }
    }
    return page;
}

std::optional<std::string> page_from_folder(const std::filesystem::path& folder, std::string* error) {
    std::string parts[3];
    const char* names[3] = {"index.html", "app.css", "app.js"};
    for (int i = 0; i < 3; ++i) {
        SmallFile file = read_small_file(folder / names[i], page_file_bytes);
        if (!file.ok()) {
            if (error)
                *error = file.outcome == SmallFile::missing
                             ? std::string("no ") + names[i] + " in " + folder.string()
                             : std::string(names[i]) + " in " + folder.string() + " cannot be read: " + file.reason();
            return std::nullopt;
        }
        parts[i] = std::move(file.bytes);
    }
    return inline_assets(parts[0], parts[1], parts[2]);
}

std::string page_for_folder(const std::filesystem::path& folder) {
    std::string error;
    if (auto page = page_from_folder(folder, &error)) return std::move(*page);
    return "<body style=\"font:14px system-ui;padding:40px\">WEXHOLLOW_UI_DIR: " + escape_markup(error) + "</body>";
}

}  // namespace wexhollow::gui
