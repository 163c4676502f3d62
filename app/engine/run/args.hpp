#pragma once
// The engine's whole command line, filled once by parse_args and then only read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/options.hpp"
#include "engine/scene.hpp"

namespace wexhollow {

struct Args {
    std::string world = "setting.txt";
    std::string personas = "data/kcd2/npcs.sqlite";
    std::string sheet;
    std::string host = "http://127.0.0.1:11434";
    Options options;
    bool ollama = false;
    std::string api_url;
    std::string api_key;  // from the environment only
    std::string api_model;
    std::string api_extra;
    bool api_test = false;
    std::string gguf;
    std::filesystem::path state_cache = "state-cache";
    uint64_t state_cache_bytes = uint64_t{1} << 30;
    std::string embed_gguf;
    bool knowledge = true;
    std::string command_gguf;
    std::string command_gate = "tools/command_bench/stage1_gate_weights.json";
    bool no_voice = false;
    bool voice_given = false;
    std::string voice = "bm_p286";
    std::string henry_voice;
    std::filesystem::path voices_dir = "data/kcd2/voices";
    std::filesystem::path tts_root;
    bool mic = true;
    std::filesystem::path stt_model;
    int32_t hear = 0;
    std::string speak;
    std::filesystem::path out;
    std::string actor;
    std::filesystem::path phrase_cache;
    bool no_phrase_cache = false;
    std::filesystem::path bake_phrases;
    std::filesystem::path render;
    bool voices = false;
    std::string ask;
    std::string standing = "stranger";
    uint64_t buffer = 45;
    double prefix_warn_seconds = 2.0;
    int64_t rewarm = -1;
    bool game = false;
    int32_t serve = 0;
    bool where = false;
    bool canned = false;
    bool menu = true;
    bool guessing = true;
    std::optional<bool> guessing_asked;
    bool all_quests = false;
    std::string soul;
    Approach approach;
    std::string doing;
    QuestFacts quest_facts;
    std::string quest;
    std::string before;
    std::string memory;
    bool written_greetings = true;
    bool json = false;
    std::string root;
    std::string user;
    std::string modid;
    std::filesystem::path log;
    std::filesystem::path status;
    bool quit_on_eof = false;
};

// Fills Args from the words main received; sets help_shown and returns at
// once after printing the help for -h or --help. Throws on a bad word.
Args parse_args(int argc, const char* const* argv, bool& help_shown);

// Writes the help text to standard output.
void print_usage();
const char* usage_text();

}  // namespace wexhollow
