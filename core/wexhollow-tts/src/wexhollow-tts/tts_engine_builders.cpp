/*
 * Keeps the process-wide builders table behind a mutex, as a shared pointer to a const table.
 * Readers take a copy of that pointer. The scoped guard swaps in its own table and puts the
 * previous one back when it is destroyed.
 */
#include "wexhollow-tts/src/wexhollow-tts/tts_engine_builders.hpp"

#include <mutex>
#include <utility>

namespace wexhollow_tts {
namespace {

std::mutex& table_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const TtsEngineBuilders>& table() {
    // Allocated once and never deleted, so the table outlives static destruction.
    static auto* current = new std::shared_ptr<const TtsEngineBuilders>(
        std::make_shared<const TtsEngineBuilders>(default_tts_engine_builders()));
    return *current;
}

std::shared_ptr<const TtsEngineBuilders> exchange_table(std::shared_ptr<const TtsEngineBuilders> next) {
    std::lock_guard lock(table_mutex());
    return std::exchange(table(), std::move(next));
}

}  // namespace

TtsEngineBuilders default_tts_engine_builders() {
    TtsEngineBuilders builders;
    builders.kokoro = [](std::string_view language, WexhollowTTSOptions options) {
        return std::make_unique<KokoroTtsEngine>(language, std::move(options));
    };
    builders.piper = [](PiperTTSOptions options) { return std::make_unique<PiperTTS>(std::move(options)); };
    builders.zipvoice = [](ZipVoiceTTSOptions options) { return std::make_unique<ZipVoiceTTS>(std::move(options)); };
    builders.kavrel = [](KavrelTTSOptions options) { return std::make_unique<KavrelTTS>(std::move(options)); };
    return builders;
}

// The copy keeps that table alive for the caller even if a guard swaps it out meanwhile.
std::shared_ptr<const TtsEngineBuilders> current_tts_engine_builders() {
    std::lock_guard lock(table_mutex());
    return table();
}

ScopedTtsEngineBuilders::ScopedTtsEngineBuilders(TtsEngineBuilders builders)
    : previous_(exchange_table(std::make_shared<const TtsEngineBuilders>(std::move(builders)))) {}

// Restores whatever was in force when this guard was made, so nested guards have to end in reverse
// order.
ScopedTtsEngineBuilders::~ScopedTtsEngineBuilders() { exchange_table(std::move(previous_)); }

}  // namespace wexhollow_tts
