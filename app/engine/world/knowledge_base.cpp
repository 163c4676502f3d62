/*
 * Opens the NPC database read-only, finds where its vectors live, and loads one soul's knowledge
 * into a SoulIndex of items, searchable rows and a flat float matrix. The constructor records a
 * problem in error_ instead of throwing: it attaches a "-vectors" file beside the database as
 * "vec" when one exists, and otherwise looks for the vector table in main. load_index reads the
 * soul's owner sets, their items and each item's questions, then looks up one vector per key, and
 * only then builds rows, so each row's text and vector share a position. decode_vector and
 * hex_key_bytes handle the two stored vector formats and the binary keys of the "vec" table.
 */
#include "engine/world/knowledge_base.hpp"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <system_error>

#include "engine/world/sqlite_statement.hpp"

namespace wexhollow {

namespace {

// An item read from its set, with its texts and their keys, the answer first.
struct PendingItem {
    KnowledgeItem item;
    std::vector<std::string> keys;
    std::vector<std::string> texts;
};

// A zero vector has no direction and stays all zeros; {3, 4} becomes {0.6, 0.8}.
void normalise(std::vector<float>& v) {
    float sum = 0.0f;
    for (float x : v) sum += x * x;
    if (sum > 0.0f) {
        const float inverse = 1.0f / std::sqrt(sum);
        for (float& x : v) x *= inverse;
    }
}

// Returns -1 for any non-hex character so that hex_key_bytes rejects the whole key.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Example: /data/npcs.sqlite gives /data/npcs-vectors.sqlite; a name without an extension just
// gets "-vectors" appended.
std::filesystem::path vectors_path_beside(const std::filesystem::path& database) {
    std::filesystem::path name = database.stem();
    name += "-vectors";
    name += database.extension();
    return database.parent_path() / name;
}

KnowledgeBase::KnowledgeBase(std::filesystem::path path) : path_(std::move(path)) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so the message is read from it
        // before closing; a null handle means it could not allocate one.
        error_ = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return;
    }
    // SQLite opens any file lazily: one that is no database shows at the
    // first statement, and is then taken as a file that did not open.
    bool readable = false;
    {
        // The braces end the probe before the connection may be closed below.
        SqliteStatement probe(db, "SELECT count(*) FROM main.sqlite_master");
        readable = static_cast<bool>(probe);
    }
    if (!readable) {
        error_ = sqlite3_errmsg(db);
        sqlite3_close(db);
        return;
    }
    // db_ is set only after the probe succeeds, so a failed open leaves it null; load_index then
    // returns empty, and sqlite3_close(nullptr) in the destructor does nothing.
    db_ = db;
    const std::filesystem::path vectors = vectors_path_beside(path_);
    std::error_code ec;
    // The error_code form reports a filesystem error as "does not exist" instead of throwing,
    // which falls through to the check in main.
    if (std::filesystem::exists(vectors, ec)) {
        SqliteStatement attach(db_, "ATTACH DATABASE ?1 AS vec");
        // If ATTACH cannot be prepared, vector_schema_ stays empty, so has_vector_table() and
        // ready() report false.
        if (!attach) return;
        attach.bind(1, vectors.string());
        if (attach.run())
            vector_schema_ = "vec";
        else
            error_ = "cannot attach " + vectors.filename().string() + ": " + sqlite3_errmsg(db_);
        // Once a vectors file exists, main's own vector table is never consulted, even when the
        // attach failed.
        return;
    }
    SqliteStatement probe(db_, "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name = 'npc_kb_vector'");
    if (probe.step() && probe.int32(0) == 1) vector_schema_ = "main";
    if (vector_schema_.empty()) error_ = "no " + vectors.filename().string() + " beside it";
}

KnowledgeBase::~KnowledgeBase() { sqlite3_close(db_); }

// Queries the schema on every call; nothing is cached.
bool KnowledgeBase::ready() { return has_knowledge_tables() && has_vector_table(); }

bool KnowledgeBase::has_knowledge_tables() {
    SqliteStatement count(db_,
                          "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name IN "
                          "('npc_kb_owner', 'npc_kb_item', 'npc_kb_question')");
    // Counting the three names in one query means all three tables must be present for true.
    return count.step() && count.int32(0) == 3;
}

bool KnowledgeBase::has_vector_table() {
    if (vector_schema_.empty()) return false;
    // vector_schema_ can only hold "vec" or "main" here, as set by the constructor, so it is
    // joined straight into the SQL.
    SqliteStatement count(db_, "SELECT count(*) FROM " + vector_schema_ +
                                   ".sqlite_master WHERE type = 'table' AND name = 'npc_kb_vector'");
    return count.step() && count.int32(0) == 1;
}

int32_t KnowledgeBase::count_souls() {
    // Counts souls with at least one item in any of their owner sets; sets with no items do not
    // count.
    if (!ready()) return 0;
    SqliteStatement count(db_,
                          "SELECT count(DISTINCT soul_name) FROM npc_kb_owner o WHERE EXISTS "
                          "(SELECT 1 FROM npc_kb_item i WHERE i.owner = o.owner)");
    return count.step() ? count.int32(0) : 0;
}

SoulIndex KnowledgeBase::load_index(std::string_view soul) {
    SoulIndex index;
    if (db_ == nullptr) return index;
    // Set names, ids and keys are read raw: cleaning them for speech would
    // bind a name that no row holds and lose the set's items.
    std::vector<std::string> owners;
    {
        // "owner != ?1" is 0 for the set named after the soul itself, so that set sorts first and
        // the rest follow alphabetically: soul "mara" with sets "guild" and "mara" reads "mara",
        // then "guild".
        SqliteStatement sets(db_, "SELECT owner FROM npc_kb_owner WHERE soul_name = ?1 ORDER BY owner != ?1, owner");
        sets.bind(1, soul);
        while (sets.step()) owners.push_back(sets.raw(0));
    }
    if (owners.empty()) return index;
    SqliteStatement items(db_,
                          "SELECT item_id, scope, topic, kind, label, trust, price_what, withheld, answer, flag, "
                          "answer_sha FROM npc_kb_item WHERE owner = ? AND answer != '' ORDER BY scope, topic, item_id");
    SqliteStatement questions(db_, "SELECT text, sha FROM npc_kb_question WHERE owner = ? AND item_id = ? ORDER BY n");
    // If either statement fails to prepare, the index is returned empty.
    if (!items || !questions) return index;

    std::vector<PendingItem> pending;
    for (const std::string& owner : owners) {
        // first marks where this owner's items begin in pending, so the question pass touches only
        // them and binds the right owner.
        const size_t first = pending.size();
        items.reset().bind(1, owner);
        while (items.step()) {
            PendingItem p;
            KnowledgeItem& it = p.item;
            it.owner = owner;
            it.item_id = items.raw(0);
            it.scope = items.raw(1);
            it.topic = items.raw(2);
            it.kind = items.raw(3);
            it.label = items.clean(4);
            it.trust = items.raw(5);
            it.price_what = items.clean(6);
            it.withheld = items.clean(7);
            it.answer = items.clean(8);
            it.flag = items.raw(9);
            // Key and text 0 are always the answer's sha and text; the item's questions follow in
            // order of n.
            p.keys.push_back(items.raw(10));
            p.texts.push_back(it.answer);
            pending.push_back(std::move(p));
        }
        for (size_t i = first; i < pending.size(); ++i) {
            PendingItem& p = pending[i];
            if (p.keys.size() != 1) continue;
            questions.reset().bind(1, owner).bind(2, p.item.item_id);
            while (questions.step()) {
                p.keys.push_back(questions.raw(1));
                p.texts.push_back(questions.clean(0));
            }
        }
    }

    // One lookup per distinct key: a sha shared by several texts is read and decoded once.
    // std::less<> allows lookup by string_view without building a string.
    std::map<std::string, std::vector<float>, std::less<>> vectors;
    if (!vector_schema_.empty()) {
        const bool in_vec = vector_schema_ == "vec";
        // The attached table stores a per-row scale; the older table in main has none, so 1.0 is
        // selected in its place.
        SqliteStatement lookup(db_, in_vec ? "SELECT dim, vec, scale FROM vec.npc_kb_vector WHERE sha = ?"
                                           : "SELECT dim, vec, 1.0 FROM main.npc_kb_vector WHERE sha = ?");
        if (lookup) {
            for (const PendingItem& p : pending) {
                for (const std::string& key : p.keys) {
                    if (key.empty() || vectors.count(key)) continue;
                    lookup.reset();
                    if (in_vec) {
                        // The "vec" table is keyed by the raw bytes of the sha, while main is
                        // keyed by its hex text; a key that is not an even-length hex string of at
                        // most 64 digits is skipped.
                        const std::string bytes = hex_key_bytes(key);
                        if (bytes.empty()) continue;
                        lookup.bind_blob(1, bytes.data(), bytes.size());
                    } else {
                        lookup.bind(1, key);
                    }
                    if (!lookup.step()) continue;
                    const std::string_view blob = lookup.blob(1);
                    std::vector<float> v = decode_vector(lookup.int32(0), lookup.real(2), blob.data(), blob.size());
                    // An undecodable blob yields no entry, so the text with that key gets no row
                    // below.
                    if (!v.empty()) vectors.emplace(key, std::move(v));
                }
            }
        }
    }

    // Every item is kept even when none of its texts has a vector, so IndexRow::item positions
    // follow the order of pending.
    for (PendingItem& p : pending) {
        const size_t position = index.items.size();
        index.items.push_back(std::make_unique<KnowledgeItem>(std::move(p.item)));
        for (size_t i = 0; i < p.keys.size(); ++i) {
            auto found = vectors.find(p.keys[i]);
            if (found == vectors.end()) continue;
            const std::vector<float>& v = found->second;
            // The first vector found fixes the width; a later vector of another length is dropped,
            // so after a 384-wide vector a 768-wide one gets no row.
            if (index.dims == 0) index.dims = static_cast<int32_t>(v.size());
            if (v.size() != static_cast<size_t>(index.dims)) continue;
            // rows and matrix grow together, so row r's vector starts at r × dims, which is what
            // row_vector expects.
            index.rows.push_back({position, std::move(p.texts[i])});
            index.matrix.insert(index.matrix.end(), v.begin(), v.end());
        }
    }
    return index;
}

std::vector<float> decode_vector(int32_t dim, double scale, const void* bytes, size_t length) {
    if (bytes == nullptr || length == 0 || dim <= 0) return {};
    const auto* data = static_cast<const unsigned char*>(bytes);
    const size_t n = static_cast<size_t>(dim);
    std::vector<float> out;
    // A blob exactly dim bytes long is read as int8. Example: dim 4, bytes {3, 4, 0, 0}, scale 0.1
    // give {0.3, 0.4, 0, 0}, normalised to {0.6, 0.8, 0, 0}; any positive scale drops out in the
    // normalising.
    if (length == n) {
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(static_cast<double>(static_cast<int8_t>(data[i])) * scale);
        normalise(out);
    } else if (length / 4 >= n) {
        out.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const unsigned char* b = data + 4 * i;
            const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                  static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
            std::memcpy(&out[i], &bits, sizeof bits);
        }
    }
    return out;
}

std::vector<float> truncate_vector(std::vector<float> vector, size_t n) {
    // When n reaches the length the vector is returned as it is, without renormalising.
    if (n >= vector.size()) return vector;
    vector.resize(n);
    normalise(vector);
    return vector;
}

std::string hex_key_bytes(std::string_view key) {
    // At most 64 hex digits means at most 32 bytes; an odd length or an empty key gives empty.
    if (key.empty() || key.size() % 2 != 0 || key.size() > 64) return {};
    std::string bytes;
    bytes.reserve(key.size() / 2);
    for (size_t i = 0; i < key.size(); i += 2) {
        const int high = hex_digit(key[i]), low = hex_digit(key[i + 1]);
        if (high < 0 || low < 0) return {};
        // Each pair of digits makes one byte, high digit first: "0a" gives the byte 10.
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return bytes;
}

}  // namespace wexhollow
