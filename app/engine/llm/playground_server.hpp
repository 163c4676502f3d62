#pragma once
// Offers the engine's model to a character playground over HTTP on the
// loopback interface, in the shape of Ollama's API, with a yes/no judge.
#include <string_view>

#include "engine/llm/llm.hpp"
#include "engine/options.hpp"

namespace wexhollow {

// Warms the world prefix, then serves on 127.0.0.1:port until the server
// stops; 1 when it could not listen.
int serve(Llm& llm, const Options& options, std::string_view world, int port);

// Whether a request's Host and Origin headers may be answered: a loopback
// Host (with no port or the server's), and no Origin or a loopback one.
bool loopback_request(std::string_view host, const std::string* origin, int port);

}  // namespace wexhollow
