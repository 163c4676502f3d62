/*
 * Builds the lists of files a caller must download by joining a catalogue folder address with each
 * file name, then filling each file's size and checksum from the generated manifest rows. The rows
 * are searched by binary search, which only works because they are kept in ascending byte order of
 * address. Speech-to-text, embedding and diarization groups each start from the catalogue's
 * tables; a name with no manifest row still appears, with size -1 and empty checksum texts.
 */
#include "catalog/download_manifest.hpp"

#include <algorithm>

#include "catalog/download_manifest_rows.hpp"
#include "catalog/model_catalog.hpp"

namespace wexhollow {

const std::string& tts_base_url() {
    // A function-local static, built once on the first call and shared after that; C++ makes that
    // first construction safe across threads.
    static const std::string url = std::string("https://") + WEXHOLLOW_DOWNLOAD_HOST + "/tts/";
    return url;
}

std::span<const DownloadManifestEntry> download_manifest() {
    return {kDownloadManifestRows, kDownloadManifestRowCount};
}

// Binary search over the sorted rows; the comparator must order exactly as the rows were sorted,
// or matches will be missed.
const DownloadManifestEntry* find_manifest_row(std::string_view url) {
    const auto rows = download_manifest();
    // string_view compares its bytes as unsigned values, a prefix first.
    const auto row = std::lower_bound(rows.begin(), rows.end(), url,
                                      [](const DownloadManifestEntry& entry, std::string_view key) {
                                          return entry.url < key;
                                      });
    // lower_bound gives the first row not below the address, which may be a longer address that
    // begins with it, so an exact equality check is still needed.
    return row != rows.end() && row->url == url ? &*row : nullptr;
}

DownloadFileInfo manifest_lookup(std::string_view url) {
    const DownloadManifestEntry* row = find_manifest_row(url);
    // No row: size stays -1 and both checksum texts stay empty.
    if (!row) return {};
    return {row->size, std::string(row->checksum), std::string(row->checksum_type)};
}

DependencyGroup dependency_group(const std::string& base_url, const std::vector<std::string>& names) {
    DependencyGroup group;
    group.base_url = base_url;
    group.files.reserve(names.size());
    for (const std::string& name : names) {
        DependencyFile file;
        file.name = name;
        // The slash is always added, so a base ending in "/" gives "//", and that address will not
        // match a manifest row.
        file.url = base_url + "/" + name;
        DownloadFileInfo info = manifest_lookup(file.url);
        file.size = info.size;
        file.checksum = std::move(info.checksum);
        file.checksum_type = std::move(info.checksum_type);
        group.files.push_back(std::move(file));
    }
    return group;
}

std::optional<std::vector<DependencyGroup>> stt_dependency_groups(const std::string& language,
                                                                  std::optional<int32_t> model_arch,
                                                                  bool include_spelling, bool word_timestamps) {
    const SttLanguageEntry* entry = find_stt_language(language);
    if (!entry || entry->models.empty()) return std::nullopt;
    // Without an architecture the language's first model is used, because the catalogue lists each
    // language's default first.
    const SttModelEntry* model = &entry->models.front();
    if (model_arch) {
        const auto found = std::find_if(entry->models.begin(), entry->models.end(),
                                        [&](const SttModelEntry& m) { return m.model_arch == *model_arch; });
        if (found == entry->models.end()) return std::nullopt;
        model = &*found;
    }
    std::vector<DependencyGroup> groups;
    groups.push_back(
        dependency_group(model->download_url, stt_model_files(*entry, model->model_arch, word_timestamps)));
    // Spelling files are matched on the catalogue code, so a query of "English" still finds the
    // "en" spelling entry; only the first matching entry is added.
    if (include_spelling) {
        for (const SpellingModelEntry& spelling : spelling_model_files()) {
            if (spelling.language != entry->code) continue;
            groups.push_back(dependency_group(spelling.base_url, spelling.files));
            break;
        }
    }
    return groups;
}

std::optional<std::vector<DependencyGroup>> embedding_dependency_groups(const std::string& model_name,
                                                                        const std::string& variant) {
    const EmbeddingModelEntry* model = find_embedding_catalog_entry(model_name);
    if (!model) return std::nullopt;
    const std::string& chosen = variant.empty() ? model->default_variant : variant;
    if (std::find(model->variants.begin(), model->variants.end(), chosen) == model->variants.end())
        return std::nullopt;
    const std::vector<std::string> files = embedding_variant_files(chosen);
    // A variant listed for the model but with no known file list counts as not served.
    if (files.empty()) return std::nullopt;
    return std::vector<DependencyGroup>{dependency_group(model->download_url, files)};
}

std::vector<DependencyGroup> diarization_dependency_groups() {
    return {dependency_group(diarization_model_url(), diarization_model_files())};
}

}  // namespace wexhollow
