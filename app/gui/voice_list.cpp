/*
 * Lists the voice files in models/kavrel/voices and fills in each one's name, locale, gender, age
 * and description from models/kavrel/voices.json when that catalogue has an entry with the same
 * id. Voices without an entry get defaults. The files on disk decide which voices appear;
 * catalogue entries without a file are ignored.
 */
#include "gui/voice_list.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gui/launcher_text.hpp"
#include "gui/text.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow::gui {
namespace {

// A catalogue of a few hundred voices is a few hundred kilobytes.
constexpr uint64_t voice_catalogue_bytes = 16 << 20;

struct Voice {
    std::string id, name, sort_key, locale, gender, age, description;
};

}  // namespace

nlohmann::json installed_voices(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path kavrel = root / "models" / "kavrel";
    std::vector<std::string> ids;
    std::error_code ec;
    fs::directory_iterator it(kavrel / "voices", ec), end;
    // A directory error, including a missing folder, ends the scan with the ids found so far.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || it->path().extension() != ".safetensors") continue;
        std::string id = narrow_path(it->path().stem());
        if (!id.empty()) ids.push_back(std::move(id));
    }
    if (ids.empty()) return nlohmann::json::array();

    std::map<std::string, nlohmann::json> catalogue;
    // Parsing without exceptions turns unreadable or invalid JSON into a value that is not an
    // object, which leaves the catalogue empty.
    auto parsed = nlohmann::json::parse(whole_file(kavrel / "voices.json", voice_catalogue_bytes), nullptr, false);
    if (parsed.is_object() && parsed.contains("voices") && parsed["voices"].is_array()) {
        for (const auto& element : parsed["voices"]) {
            if (!element.is_object()) continue;
            std::string id = string_at(element, "id");
            // A later entry with the same id replaces an earlier one.
            if (!id.empty()) catalogue[id] = element;
        }
    }

    std::vector<Voice> voices;
    for (const auto& id : ids) {
        // Used for ids without a catalogue entry, so the name and locale fallbacks below apply to
        // them.
        static const nlohmann::json none = nlohmann::json::object();
        auto found = catalogue.find(id);
        const nlohmann::json& entry = found == catalogue.end() ? none : found->second;
        Voice v;
        v.id = id;
        v.name = string_at(entry, "name");
        if (v.name.empty()) v.name = title_case(id);
        v.sort_key = to_lower(v.name);
        v.locale = string_at(entry, "locale");
        if (v.locale.empty()) v.locale = "custom";
        v.gender = string_at(entry, "gender");
        v.age = string_at(entry, "age");
        v.description = string_at(entry, "description");
        voices.push_back(std::move(v));
    }
    // Ties on the lower-cased name fall back to the id, so "Alma" and "alma" from two different
    // ids keep a fixed order.
    std::sort(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) {
        return a.sort_key != b.sort_key ? a.sort_key < b.sort_key : a.id < b.id;
    });
    auto out = nlohmann::json::array();
    for (const auto& v : voices)
        out.push_back({{"id", v.id},
                       {"name", v.name},
                       {"locale", v.locale},
                       {"gender", v.gender},
                       {"age", v.age},
                       {"description", v.description}});
    return out;
}

}  // namespace wexhollow::gui
