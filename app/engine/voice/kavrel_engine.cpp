/*
 * Finds the kavrel speech model and its voices, keeps a few of the speech library's synthesizers
 * loaded (one for each voice), and streams a line's speech as 16-bit samples. load checks the
 * model folder and its voices and loads the default voice. It returns an engine even on failure,
 * with error giving the reason, and stream then produces nothing. stream resolves the voice, takes
 * or creates its synthesizer under the engine's mutex, and hands each converted chunk to the
 * caller's sink; speak collects every chunk into one buffer.
 */
#include "engine/voice/kavrel_engine.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "engine/voice/download_caches.hpp"
#include "engine/voice/wexhollow_exception.hpp"

namespace wexhollow {

namespace fs = std::filesystem;

const KavrelLibrary& speech_library() {
    // Built once, on first use, as a function-local static.
    static const KavrelLibrary library{wexhollow_create_tts_synthesizer_from_files,
                                       wexhollow_free_tts_synthesizer,
                                       wexhollow_tts_push_text,
                                       wexhollow_tts_end_input,
                                       wexhollow_tts_next_chunk,
                                       wexhollow_tts_cancel,
                                       wexhollow_error_to_string};
    return library;
}

bool has_kavrel_model_files(const fs::path& folder) {
    std::error_code ec;
    for (const char* name : {"backbone.ort", "model.json", "tokenizer.bin"})
        if (!fs::is_regular_file(folder / name, ec)) return false;
    return true;
}

fs::path kavrel_model_dir() {
    // The folder named in the environment is taken as given, without checking its files; load
    // reports it if the files are missing.
    if (const char* given = env_value("KAVREL_MODEL_DIR")) return given;
    std::error_code ec;
    fs::path dir = fs::current_path(ec);
    // Looks for models/kavrel in the working folder and in up to three folders above it, stopping
    // at the filesystem root.
    for (int level = 0; !ec && level < 4; ++level) {
        fs::path candidate = dir / "models" / "kavrel";
        if (has_kavrel_model_files(candidate)) return candidate;
        fs::path parent = dir.parent_path();
        if (parent == dir) break;
        dir = parent;
    }
    for (const fs::path& candidate : download_caches(fs::path("tts") / "kavrel"))
        if (has_kavrel_model_files(candidate)) return candidate;
    return {};
}

uint64_t kavrel_voice_count() {
    const char* raw = env_value("WEXHOLLOW_KAVREL_VOICES");
    if (!raw) return 2;
    errno = 0;
    // Trailing text is ignored, so "3x" gives 3. Zero, a negative number, text without digits, or
    // an overflow gives the warning and 2.
    long n = std::strtol(raw, nullptr, 10);
    if (n >= 1 && errno == 0) return static_cast<uint64_t>(n);
    std::cerr << (std::string("voice: WEXHOLLOW_KAVREL_VOICES=") + raw + " is not a count of one or more; using 2\n");
    return 2;
}

SynthesizerClient::~SynthesizerClient() {
    if (handle >= 0) library_.free_synthesizer(handle);
    handle = -1;
}

std::unique_ptr<KavrelEngine> KavrelEngine::load(fs::path model, fs::path clones, const KavrelLibrary& library) {
    std::unique_ptr<KavrelEngine> engine(new KavrelEngine(library));
    engine->clones_dir = std::move(clones);
    engine->max_loaded = kavrel_voice_count();
    // Not printed here: whoever opened the engine says why it is mute.
    auto fail = [&](std::string why) {
        engine->error = std::move(why);
        return std::move(engine);
    };
    if (model.empty()) return fail("no kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models --only kavrel)");
    model = model.lexically_normal();
    // A trailing separator leaves an empty filename after normalizing, so "models/kavrel/" is read
    // as "models/kavrel".
    if (model.filename().empty()) model = model.parent_path();
    engine->model_dir = model;
    const std::string dir_text = model.string();
    if (model.filename() != "kavrel")
        return fail("the kavrel model folder must be named kavrel (Wexhollow Voice reads <root>/kavrel/...), and " +
                    dir_text + " is not");
    if (!has_kavrel_model_files(model))
        return fail(dir_text + " has no backbone.ort, model.json and tokenizer.bin (scripts/fetch_models --only kavrel)");
    // root is passed to the library as g2p_root for every voice.
    engine->root = model.parent_path();
    std::error_code ec;
    if (fs::is_directory(model / "voices", ec)) {
        for (const auto& entry : fs::directory_iterator(model / "voices"))
            if (entry.path().extension() == ".safetensors") engine->voices.push_back(entry.path().stem().string());
    }
    std::sort(engine->voices.begin(), engine->voices.end());
    if (engine->voices.empty()) return fail(dir_text + "/voices holds no .safetensors voice");
    const auto& v = engine->voices;
    engine->default_voice = v.front();
    // The default voice is benlow when present, else kessa, else the first voice by name.
    if (std::find(v.begin(), v.end(), "benlow") != v.end())
        engine->default_voice = "benlow";
    else if (std::find(v.begin(), v.end(), "kessa") != v.end())
        engine->default_voice = "kessa";
    // Loading the default voice here tests the model. A failure leaves the engine mute, because
    // stream returns 0 while error is set.
    if (!engine->synthesizer_for(engine->default_voice))
        engine->error = "Wexhollow Voice did not load the kavrel model in " + dir_text;
    return engine;
}

fs::path KavrelEngine::voice_file(const std::string& name) const {
    return model_dir / "voices" / (name + ".safetensors");
}

std::string KavrelEngine::error_text(int32_t code) const {
    const char* text = library_.error_to_string(code);
    return text ? text : "";
}

std::string KavrelEngine::resolve_voice(std::string_view name) {
    std::string wanted(name);
    if (std::find(voices.begin(), voices.end(), wanted) != voices.end()) return wanted;
    // Warns only the first time a name is missing; later calls fall back without a message.
    if (warned.insert(wanted).second)
        std::cerr << ("voice: kavrel has no voice named " + wanted + " (" + model_dir.string() + "/voices/" + wanted +
                      ".safetensors); speaking it in " + default_voice + "\n");
    return default_voice;
}

SynthesizerClient* KavrelEngine::synthesizer_for(const std::string& name) {
    // loaded is kept most recent first: a hit moves to the front, and room is made by dropping
    // from the back. With two voices allowed and [A, B] loaded, asking for C drops B and then
    // makes C, giving [C, A].
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        if (it->first == name) {
            loaded.splice(loaded.begin(), loaded, it);
            return loaded.front().second.get();
        }
    }
    while (!loaded.empty() && loaded.size() >= max_loaded) loaded.pop_back();
    const fs::path file = voice_file(name);
    try {
        auto client = std::make_unique<SynthesizerClient>(library_);
        client->language = "en_us";
        client->options = {{"g2p_root", root.string()}, {"voice", "kavrel"}, {"kavrel_voice_file", file.string()}};
        OptionPairs pairs = transcriber_option_pairs("", client->options);
        int32_t handle = library_.create_from_files(client->language.c_str(), nullptr, 0, pairs.data(), pairs.size(),
                                                     WEXHOLLOW_INTERFACE_VERSION);
        // A negative handle is the library's error code. It is thrown so that it reaches the
        // logging path below, which returns null.
        if (handle < 0) throw WexhollowException(error_text(handle));
        client->handle = handle;
        loaded.emplace_front(name, std::move(client));
        return loaded.front().second.get();
    } catch (const std::exception& e) {
        std::cerr << ("voice: kavrel could not make the voice " + name + " from " + file.string() + ": " + e.what() +
                      "\n");
        return nullptr;
    }
}

uint64_t KavrelEngine::stream(std::string_view voice, std::string_view text, const ChunkSink& sink,
                              const CancelCheck& cancel) {
    if (!error.empty()) return 0;
    // The lock covers the loaded list and the synthesizer's handle for the whole line, so lines
    // are spoken one at a time.
    std::lock_guard<std::mutex> lock(mutex);
    SynthesizerClient* synth = synthesizer_for(resolve_voice(voice));
    if (!synth) return 0;
    const std::string line(text);
    auto failed = [&](int32_t code) {
        std::cerr << ("voice: kavrel failed on \"" + line + "\": " + error_text(code) + "\n");
    };
    int32_t code = library_.push_text(synth->handle, line.c_str());
    if (code != 0) {
        failed(code);
        library_.cancel(synth->handle);
        return 0;
    }
    library_.end_input(synth->handle);
    uint64_t total = 0;
    for (;;) {
        if (cancel && cancel()) break;
        const tts_chunk_t* chunk = nullptr;
        code = library_.next_chunk(synth->handle, 0, &chunk);
        // Both codes end the line normally and return at once, without the cancel below.
        if (code == WEXHOLLOW_TTS_END_OF_STREAM || code == WEXHOLLOW_TTS_NO_SENTENCE_YET) return total;
        // A cancelled answer is asked again, until another code or the caller's cancel ends the
        // loop.
        if (code == WEXHOLLOW_TTS_CANCELLED) continue;
        if (code == 0 && chunk) {
            if (chunk->sample_count == 0) continue;
            buffer_.resize(chunk->sample_count);
            for (uint64_t i = 0; i < chunk->sample_count; ++i) {
                // Clamping first makes loud samples saturate: 1.2 becomes 32767, and -0.5 becomes
                // -16384 under the default rounding.
                float s = std::clamp(chunk->samples[i], -1.0f, 1.0f);
                buffer_[i] = static_cast<int16_t>(std::lrintf(s * 32767.0f));
            }
            int32_t rate = chunk->sample_rate > 0 ? chunk->sample_rate : 24000;
            total += chunk->sample_count;
            // A sink that answers false stops the line, in the same way as a caller's cancel.
            if (sink(buffer_.data(), chunk->sample_count, rate)) continue;
            break;
        }
        failed(code);
        break;
    }
    // The extra ask clears the library's cancel mark for the next line.
    library_.cancel(synth->handle);
    const tts_chunk_t* ignored = nullptr;
    library_.next_chunk(synth->handle, 0, &ignored);
    return total;
}

KavrelEngine::Audio KavrelEngine::speak(std::string_view voice, std::string_view text) {
    Audio audio;
    uint64_t n = stream(
        voice, text,
        [&](const int16_t* samples, uint64_t count, int32_t rate) {
            audio.samples.insert(audio.samples.end(), samples, samples + count);
            audio.sample_rate = rate;
            return true;
        },
        [] { return false; });
    // A line that produced no samples gives a default Audio.
    if (n == 0) audio = Audio{};
    return audio;
}

}  // namespace wexhollow
