// Writes npcs-vectors.sqlite beside an NPC database: every answer embedded as
// a document and every question as a query, by the engine's own embedder so
// that stored vectors and the asked line's vector come from the same code.
// Texts with an empty key are skipped, as the knowledge base skips them.
//   knowledge_vectors NPCS.sqlite MODEL.gguf
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/world/knowledge_base.hpp"
#include "engine/world/llama_embedder.hpp"
#include "engine/world/sqlite_statement.hpp"

namespace {

using wexhollow::SqliteStatement;

// is_query picks whether the embedder treats the text as an asked line or as a stored answer.
struct Text {
    std::string text;
    bool is_query = false;
};

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    // Turns SQLite's message into an exception, freeing the message SQLite allocated.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("knowledge_vectors: " + text);
    }
}

// Every keyed text of the database, the first text met for a key kept.
std::map<std::string, Text> keyed_texts(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A null handle means SQLite could not allocate one; otherwise the handle must still be
        // closed after a failed open.
        std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("knowledge_vectors: cannot read " + database.string() + ": " + error);
    }
    std::map<std::string, Text> texts;
    {
        // emplace keeps the first text per key, and answers are read before questions, so a key
        // shared by both stays an answer embedded as a document; empty texts and empty keys are
        // skipped.
        SqliteStatement answers(db, "SELECT answer_sha, answer FROM npc_kb_item WHERE answer != ''");
        while (answers.step())
            if (!answers.raw(0).empty()) texts.emplace(answers.raw(0), Text{answers.clean(1), false});
        SqliteStatement questions(db, "SELECT sha, text FROM npc_kb_question");
        while (questions.step())
            if (!questions.raw(0).empty()) texts.emplace(questions.raw(0), Text{questions.clean(1), true});
    }
    // The inner block has ended both statements before the database is closed.
    sqlite3_close(db);
    return texts;
}

void write_vectors(const std::filesystem::path& out, const std::map<std::string, Text>& texts,
                   wexhollow::Embedder& embedder) {
    // Rows go into a .part file renamed over the output only after COMMIT, so a failed run leaves
    // no half-filled vectors file; a stale .part from an earlier run is removed first.
    const std::filesystem::path part = out.string() + ".part";
    std::filesystem::remove(part);
    sqlite3* db = nullptr;
    if (sqlite3_open(part.string().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("knowledge_vectors: cannot write " + part.string());
    }
    try {
        exec(db, "CREATE TABLE npc_kb_vector (sha BLOB PRIMARY KEY, dim INTEGER, vec BLOB, scale REAL)");
        // One transaction holds every insert.
        exec(db, "BEGIN");
        SqliteStatement insert(db, "INSERT INTO npc_kb_vector VALUES (?1, ?2, ?3, ?4)");
        for (const auto& [key, text] : texts) {
            const std::string bytes = wexhollow::hex_key_bytes(key);
            if (bytes.empty()) throw std::runtime_error("knowledge_vectors: the key " + key + " is not hexadecimal");
            const std::vector<float> v = embedder.embed(text.text, text.is_query);
            float largest = 0.0f;
            for (float x : v) largest = std::max(largest, std::fabs(x));
            // Scales so the largest magnitude maps to 127: with largest 0.5, scale is 0.5/127, and
            // 0.1 becomes lround(25.4) = 25; an all-zero vector gets scale 1 and all zero bytes.
            const double scale = largest > 0.0f ? largest / 127.0 : 1.0;
            std::string quantised(v.size(), '\0');
            for (size_t i = 0; i < v.size(); ++i)
                quantised[i] = static_cast<char>(static_cast<int8_t>(std::lround(v[i] / scale)));
            insert.reset()
                .bind_blob(1, bytes.data(), bytes.size())
                .bind(2, static_cast<double>(v.size()))
                .bind_blob(3, quantised.data(), quantised.size())
                .bind(4, scale);
            if (!insert.run()) throw std::runtime_error(std::string("knowledge_vectors: ") + sqlite3_errmsg(db));
        }
        exec(db, "COMMIT");
    } catch (...) {
        sqlite3_close(db);
        std::filesystem::remove(part);
        throw;
    }
    sqlite3_close(db);
    std::filesystem::rename(part, out);
}

}  // namespace

int main(int argc, char** argv) {
    // Exits 2 on wrong usage and 1 on any thrown error.
    if (argc != 3) {
        std::cerr << "usage: knowledge_vectors NPCS.sqlite MODEL.gguf\n";
        return 2;
    }
    try {
        const std::filesystem::path database = argv[1];
        // The database is read before the model is loaded, so a bad database fails first.
        const auto texts = keyed_texts(database);
        wexhollow::LlamaEmbedder embedder(argv[2]);
        const std::filesystem::path out = wexhollow::vectors_path_beside(database);
        write_vectors(out, texts, embedder);
        // The count is of distinct keys, one row each.
        std::cout << "knowledge_vectors: " << texts.size() << " vectors by " << embedder.describe() << " in "
                  << out.string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
