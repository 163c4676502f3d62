#pragma once
// The read-only store of what each NPC knows: the knowledge tables of the NPC
// database, with one stored int8 vector per answer and question, normally in
// npcs-vectors.sqlite beside it (attached as "vec"), in older files in the
// database itself.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace wexhollow {

struct KnowledgeItem {
    std::string owner;  // the set it came from
    std::string item_id;
    std::string scope, topic;
    std::string kind;  // "taboo" for dangerous talk
    std::string label;
    std::string trust;  // "open", "friendly" or "confided"
    std::string price_what;
    std::string withheld;
    std::string answer;  // never empty
    std::string flag;
};

// One searchable text: the item it leads to and the text whose vector it is.
struct IndexRow {
    size_t item = 0;
    std::string text;
};

// Everything one soul knows. Items keep their addresses while the index
// lives, since search hits point at them.
struct SoulIndex {
    std::vector<std::unique_ptr<KnowledgeItem>> items;
    std::vector<IndexRow> rows;
    std::vector<float> matrix;  // rows × dims, row-major
    int32_t dims = 0;

    SoulIndex() = default;
    SoulIndex(SoulIndex&&) = default;
    SoulIndex& operator=(SoulIndex&&) = default;
    SoulIndex(const SoulIndex&) = delete;
    SoulIndex& operator=(const SoulIndex&) = delete;

    const float* row_vector(size_t row) const { return matrix.data() + row * static_cast<size_t>(dims); }
};

class KnowledgeBase {
public:
    // Never throws for a database problem: see handle(), error() and vector_schema().
    explicit KnowledgeBase(std::filesystem::path path);
    ~KnowledgeBase();
    KnowledgeBase(const KnowledgeBase&) = delete;
    KnowledgeBase& operator=(const KnowledgeBase&) = delete;

    // The connection is open, the vectors are found and all four tables exist.
    bool ready();
    // The three tables of the NPC database itself, and the vector table where
    // the vectors were found.
    bool has_knowledge_tables();
    bool has_vector_table();
    int32_t count_souls();
    // Never fails: a problem leaves a partial or empty index.
    SoulIndex load_index(std::string_view soul);

    sqlite3* handle() const { return db_; }
    const std::string& error() const { return error_; }
    // "vec", "main", or empty when no vectors were found.
    const std::string& vector_schema() const { return vector_schema_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    std::string error_;
    std::string vector_schema_;
};

// npcs.sqlite → npcs-vectors.sqlite in the same folder.
std::filesystem::path vectors_path_beside(const std::filesystem::path& database);
// A stored vector: `dim` int8 values times the scale, made unit length, or
// 4 × `dim` bytes of little-endian floats copied as they are; else empty.
std::vector<float> decode_vector(int32_t dim, double scale, const void* bytes, size_t length);
// The first n values, renormalised; unchanged when n reaches its length.
std::vector<float> truncate_vector(std::vector<float> vector, size_t n);
// The bytes a key of at most 64 hexadecimal digits spells; empty for anything else.
std::string hex_key_bytes(std::string_view key);

}  // namespace wexhollow
