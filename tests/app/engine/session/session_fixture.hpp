#pragma once
// A Session on a simulated game, its model scripted and its personas made by
// the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "support/mod_simulator.hpp"
#include "scripted_llm.hpp"

namespace wexhollow::test {

// A persona with a sheet of its own, so that two differ.
inline Persona plain_persona(const std::string& name, const std::string& greeting = "") {
    Persona p;
    p.name = name;
    p.sheet = "You are " + name + ".";
    p.greeting = greeting;
    p.greeting_exact = !greeting.empty();
    p.voice = "v_" + name;
    return p;
}

class SessionTest : public ::testing::Test {
protected:
    SessionTest() : mod(llm, [this](std::string_view soul, const Approach&, std::string_view, const SoulRecord&) {
        auto it = personas.find(std::string(soul));
        return it == personas.end() ? std::nullopt : std::optional<Persona>(it->second);
    }) {}

    Session& s() { return mod.session; }
    bool logged(const std::string& text) const {
        return std::any_of(mod.lines.begin(), mod.lines.end(), [&](const std::string& l) { return l == "-- " + text; });
    }
    bool logged_part(const std::string& text) const {
        return std::any_of(mod.lines.begin(), mod.lines.end(),
                           [&](const std::string& l) { return l.starts_with("-- ") && l.find(text) != std::string::npos; });
    }
    // The turn files read by the simulator, in order.
    std::vector<std::string> turns() const {
        std::vector<std::string> out;
        for (const auto& l : mod.lines)
            if (l.starts_with("turn ") && l.find(" written ahead: ") == std::string::npos) out.push_back(l);
        return out;
    }
    std::vector<std::string> hooks() const {
        std::vector<std::string> out;
        for (const auto& l : mod.lines)
            if (l.starts_with("hook ")) out.push_back(l);
        return out;
    }
    // Opens a conversation with a persona whose greeting is written.
    void open_with(const Persona& p, const std::string& soul = "npc_a") {
        personas[soul] = p;
        mod.send("BRIDGE begin npc=" + soul);
    }

    ScriptedLlm llm;
    std::map<std::string, Persona> personas;
    ModSimulator mod;
};

}  // namespace wexhollow::test
