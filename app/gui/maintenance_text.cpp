/*
 * Implements the text helpers of the maintenance jobs. Versions are split into numeric parts and
 * compared part by part, sizes are turned into megabyte text, and free text from a report is
 * flattened and cut by code points rather than bytes.
 */
#include "gui/maintenance_text.hpp"

#include <cstdio>

#include "gui/text.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

std::vector<int64_t> version_parts(std::string_view text) {
    std::vector<int64_t> parts;
    std::string collector;
    // Nine digits at most keeps stoll clear of overflow. Any other part, empty included, becomes
    // 0, so "1.2-rc3" gives [1, 2, 0] and empty text gives [0].
    auto close = [&] {
        bool digits = !collector.empty() && collector.size() <= 9;
        for (char c : collector) digits = digits && c >= '0' && c <= '9';
        parts.push_back(digits ? std::stoll(collector) : 0);
        collector.clear();
    };
    for (char c : text) {
        if (c == '.' || c == '-') {
            close();
        } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
            continue;
        } else {
            collector += c;
        }
    }
    close();
    return parts;
}

int compare_versions(std::string_view a, std::string_view b) {
    const auto x = version_parts(a);
    const auto y = version_parts(b);
    // Shorter lists are padded with 0, so "1.2" equals "1.2.0". Parts compare as numbers, so
    // "1.10" is newer than "1.9".
    for (size_t k = 0; k < std::max(x.size(), y.size()); ++k) {
        const int64_t p = k < x.size() ? x[k] : 0;
        const int64_t q = k < y.size() ? y[k] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

std::string base_name(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string installer_file_name(std::string_view url) {
    std::string name = base_name(url);
    // With no "?" or "#", find_first_of gives npos and the whole name is kept. "setup.exe?x=1"
    // gives "setup.exe".
    return name.substr(0, name.find_first_of("?#"));
}

bool well_formed_file_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string grouped_megabytes(uint64_t bytes) {
    // Adding half a MiB before the shift rounds: 1572864 bytes (1.5 MiB) gives 2. A comma goes
    // before each group of three counted from the right, so 1234 gives "1,234".
    const std::string digits = std::to_string((bytes + 524288) >> 20);
    std::string out;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

std::string megabytes_text(uint64_t bytes) {
    const double mb = static_cast<double>(bytes) / 1048576.0;
    char text[64];
    std::snprintf(text, sizeof text, mb >= 10 ? "%.0f" : "%.1f", mb);
    return text;
}

std::string single_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    return trim_in_place(std::move(text));
}

std::string cut_to_characters(std::string text, size_t count) {
    size_t characters = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        // Continuation bytes are never counted, so the cut always falls on the lead byte of
        // character count + 1 and keeps whole characters.
        if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) continue;
        if (characters == count) {
            text.resize(k);
            break;
        }
        ++characters;
    }
    return trim_in_place(std::move(text));
}

std::string answer_text(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) return {};
    auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return {};
    return cut_to_characters(single_line(it->get<std::string>()), 300);
}

fs::path powershell_path() { return "/bin/sh"; }

fs::path first_existing(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // fs::status follows links, so a dangling link or a path whose status cannot be read is
        // passed over.
        const auto status = fs::status(candidate, ec);
        if (fs::status_known(status) && status.type() != fs::file_type::not_found) return candidate;
    }
    return {};
}

}  // namespace wexhollow::gui
