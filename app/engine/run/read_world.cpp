#include "engine/run/read_world.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace wexhollow {

std::string read_world(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    // A folder opens but does not read; half a file is no world either.
    if (std::ferror(file.get())) throw std::runtime_error("cannot read " + path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace wexhollow
