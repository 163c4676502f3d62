/*
 * Sends one probe to an OpenAI-compatible API in two settings. api_test builds its own client from
 * the arguments and reports a verdict object, as JSON or as text, with an exit code. check_api
 * probes a client already open for a conversation and records a failure in the shared status
 * instead of throwing.
 */
#include "engine/run/api_test.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <iostream>
#include <string>

#include "engine/llm/api_error.hpp"
#include "engine/console.hpp"
#include "engine/run/status.hpp"
#include "engine/seconds_since.hpp"
#include "wexhollow-utils/utf8_clean.hpp"

namespace wexhollow {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

}  // namespace

int api_test(const Args& args) {
    json verdict;
    try {
        // A missing address goes down the same ApiError path as a server failure, with kind 9 and
        // status 0.
        if (args.api_url.empty()) throw ApiError(9, 0, "No API address is set.");
        OpenAiLlm llm({args.api_url, args.api_key, args.api_model, args.api_extra});
        auto start = Clock::now();
        std::string reply = llm.probe();
        verdict = {{"ok", true},
                   {"model", llm.describe()},
                   {"reply", reply},
                   {"seconds", seconds_since(start)},
                   {"reasons", llm.reasons()}};
    } catch (const ApiError& e) {
        verdict = {{"ok", false}, {"error", e.what()}, {"status", e.status}, {"kind", e.kind}};
    } catch (const std::exception& e) {
        // Errors that are not ApiError get kind -1 and status 0, so the verdict has the same
        // fields in every failure.
        verdict = {{"ok", false}, {"error", e.what()}, {"status", 0}, {"kind", -1}};
    }
    const bool ok = verdict["ok"].get<bool>();
    if (args.json) {
        // The replace handler keeps dump from throwing on invalid UTF-8 in a reply or an error
        // text.
        std::cout << (verdict.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    } else if (ok) {
        print_out("%s answered in %.2fs: %s\n", verdict["model"].get<std::string>().c_str(),
                  verdict["seconds"].get<double>(), verdict["reply"].get<std::string>().c_str());
        if (verdict["reasons"].get<bool>())
            print_out("It reasons before it answers: slower, and the reasoning is paid for.\n");
    } else {
        std::cout << (verdict["error"].get<std::string>() + "\n");
    }
    std::cout.flush();
    return ok ? 0 : 1;
}

void check_api(OpenAiLlm& llm) {
    auto start = Clock::now();
    try {
        std::string reply = llm.probe();
        reply = std::string(utf8_prefix(reply, 40));  // never half a character
        print_out("api:        answered in %.2fs (\"%s\")\n", seconds_since(start), reply.c_str());
        if (llm.reasons())
            print_out(
                "api:        this model reasons before it answers. None of that is said, but every\n"
                "            reply waits for it and it is paid for; if the server has a switch for\n"
                "            it, the extra request JSON in Settings is where it goes\n");
    } catch (const std::exception& e) {
        std::string message = e.what();
        std::cout << ("api:        NOT ANSWERING -- " + message + "\n");
        std::cout.flush();
        // The message is kept in the status for whatever reads it; run_conversation carries on
        // after this returns.
        apply_status([&](Status& s) { s.error = message; });
    }
}

}  // namespace wexhollow
