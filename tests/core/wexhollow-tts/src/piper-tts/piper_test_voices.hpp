#pragma once
// Voice folders made of the synthetic Piper graphs (tools/fixtures/piper_voices.py)
// under any file names, with a configuration written per test.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/build_folders.h"
#include "support/process.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"

namespace wexhollow_tts::piper_test {

namespace fs = std::filesystem;

inline fs::path graph(const std::string& name) { return fs::path(build_fixtures_dir()) / "piper" / name; }

// Letters of the English converter and the four role keys; ids below 100 so
// that the echo voice's samples (id / 100) stay inside [-1, 1].
inline nlohmann::json phoneme_map() {
    nlohmann::json map = {{"_", {0}}, {"^", {1}}, {"$", {2}}, {" ", {3}}};
    int64_t id = 4;
    for (const std::string& ch : utf8_chars("abcdefghijklmnopqrstuvwxyz\u00e6\u00f0\u014b\u0251\u0254\u0259\u025b"
                                            "\u026a\u0283\u028a\u028c\u0292\u03b8\u0279\u025c\u0261\u02c8\u02cc"
                                            "\u02d0\u00e7"))
        map[ch] = {id++};
    return map;
}

inline nlohmann::json config(int sample_rate = 24000) {
    return {{"phoneme_id_map", phoneme_map()}, {"audio", {{"sample_rate", sample_rate}}}};
}

class VoiceFolder {
public:
    // Copies the fixture graph file `graph_file` as `name`.
    VoiceFolder& add(const std::string& graph_file, const std::string& name) {
        fs::copy_file(graph(graph_file), dir_ / name, fs::copy_options::overwrite_existing);
        return *this;
    }
    VoiceFolder& touch(const std::string& name) {
        wexhollow::test::write_file(dir_ / name, "");
        return *this;
    }
    VoiceFolder& config(const std::string& stem, const nlohmann::json& json = piper_test::config()) {
        wexhollow::test::write_file(dir_ / (stem + ".onnx.json"), json.dump());
        return *this;
    }
    // A split voice from the fixtures' upstream and generator graphs.
    VoiceFolder& split(const std::string& stem, const std::string& upstream = "upstream.ort",
                       const std::string& generator = "generator.ort") {
        return add(upstream, stem + ".upstream.ort").add(generator, stem + ".generator.ort");
    }
    const fs::path& path() const { return dir_.path(); }

private:
    wexhollow::test::TempDir dir_;
};

// The folder's voice `stem`, English text through the build's converter,
// normalisation off.
inline PiperTTSOptions options(const VoiceFolder& folder, const std::string& stem) {
    PiperTTSOptions o;
    o.language = "en_us";
    o.voice = stem;
    o.voices_dir = folder.path();
    o.g2p.g2p_root = build_g2p_root();
    o.normalize_audio = false;
    return o;
}

// The echo voice's output read back: the ids, then the three scales.
struct Echo {
    std::vector<int64_t> ids;
    std::vector<float> scales;
    std::vector<float> rest;
};
inline Echo read_echo(const std::vector<float>& samples, size_t extra = 0) {
    Echo e;
    if (samples.size() < 3 + extra) return e;
    const size_t n = samples.size() - 3 - extra;
    for (size_t i = 0; i < n; ++i) e.ids.push_back(std::lround(samples[i] * 100.0f));
    for (size_t i = n; i < n + 3; ++i) e.scales.push_back(samples[i] * 10.0f);
    for (size_t i = n + 3; i < samples.size(); ++i) e.rest.push_back(samples[i]);
    return e;
}

}  // namespace wexhollow_tts::piper_test
