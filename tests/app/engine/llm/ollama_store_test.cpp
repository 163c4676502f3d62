// Finding the weights Ollama already pulled, in a fake store under a fake
// profile folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/llm/ollama_store.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// One digest named by every well-formed manifest below, and the only blob the helper writes.
const std::string kHash = "4c27e0f5b5adf02ac956c7322bd2ee7636fe3f45a8512c9aba5385242cb6e09a";

// The manifest's model-type layer names the digest. A second layer of another media type names
// another digest, so the finder must choose the layer by its media type.
std::string manifest_naming(const std::string& digest) {
    return "{\"schemaVersion\":2,\"config\":{\"mediaType\":\"application/vnd.docker.container.image.v1+json\","
           "\"digest\":\"sha256:0000\"},\"layers\":[{\"mediaType\":\"application/vnd.ollama.image.model\","
           "\"digest\":\"" +
           digest + "\",\"size\":5},{\"mediaType\":\"application/vnd.ollama.image.template\",\"digest\":"
                    "\"sha256:1111\"}]}";
}

// Puts a manifest for name/tag, and the blob it names, under root.
void put_model(const fs::path& root, const std::string& name, const std::string& tag,
               const std::string& manifest, bool with_blob = true) {
    // The layout is manifests/registry.ollama.ai/library/name/tag, plus a blob file named
    // "sha256-" and the digest, with a dash where the digest has a colon.
    fs::path models = root / ".ollama" / "models";
    fs::create_directories(models / "manifests" / "registry.ollama.ai" / "library" / name);
    fs::create_directories(models / "blobs");
    write_file(models / "manifests" / "registry.ollama.ai" / "library" / name / tag, manifest);
    if (with_blob) write_file(models / "blobs" / ("sha256-" + kHash), "GGUF!");
}

// Sets or unsets an environment variable for one scope.
class EnvScope {
public:
    // The old value is kept before the change and put back in the destructor, so each case starts
    // from the environment it found. A nullopt value unsets the variable.
    EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvScope() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(OllamaStore, FindsTheModelLayerOfTheManifest) {
    TempDir home;
    // USERPROFILE is unset so that HOME alone decides the profile folder.
    EnvScope profile("USERPROFILE", std::nullopt);
    EnvScope h("HOME", home.path().string());
    const fs::path blob = home / ".ollama" / "models" / "blobs" / ("sha256-" + kHash);
    put_model(home.path(), "gemma4", "12b", manifest_naming("sha256:" + kHash));
    put_model(home.path(), "gemma4", "latest", manifest_naming("sha256:" + kHash));
    put_model(home.path(), "odd", "b:c", manifest_naming("sha256:" + kHash));
    // These three manifests lack the model media type, lack a digest, or are not JSON at all, in
    // that order; each must find nothing.
    put_model(home.path(), "nolayer", "latest", "{\"layers\":[{\"digest\":\"sha256:" + kHash + "\"}]}");
    put_model(home.path(), "nodigest", "latest", "{\"mediaType\":\"application/vnd.ollama.image.model\"}");
    put_model(home.path(), "noquote", "latest", "application/vnd.ollama.image.model\" sha256:" + kHash);
    put_model(home.path(), "escape", "latest", manifest_naming("sha256:../../../../etc/passwd"));
    put_model(home.path(), "missing", "latest", manifest_naming("sha256:ffff"));
    struct Case {
        std::string model;
        fs::path found;
    };
    // A name without a tag uses "latest". A tag that names nothing gives an empty path.
    const Case cases[] = {
        {"gemma4:12b", blob},
        {"gemma4", blob},  // tag "latest"
        {"odd:b:c", blob},  // everything after the first colon is the tag
        {"gemma4:27b", {}},
        {"nolayer", {}},
        {"nodigest", {}},
        {"noquote", {}},
        {"escape", {}},   // a digest names a file in the blob folder, nothing else
        {"missing", {}},  // the blob it names is not there
    };
    for (const auto& c : cases) EXPECT_EQ(find_ollama_blob(c.model), c.found) << c.model;
}

TEST(OllamaStore, TheProfileFolder) {
    TempDir a, b;
    put_model(a.path(), "m", "latest", manifest_naming("sha256:" + kHash));
    struct Case {
        std::optional<std::string> userprofile, home;
        fs::path root;
    };
    // A non-empty USERPROFILE wins over HOME; an empty one counts as unset. With neither set to a
    // non-empty value there is no root.
    const Case cases[] = {
        {a.path().string(), b.path().string(), a.path()},
        {"", a.path().string(), a.path()},  // empty counts as unset
        {std::nullopt, a.path().string(), a.path()},
        {std::nullopt, b.path().string(), b.path()},
        {std::nullopt, "", {}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        EnvScope u("USERPROFILE", c.userprofile);
        EnvScope h("HOME", c.home);
        EXPECT_EQ(ollama_profile_root(), c.root);
        // The blob search uses the same root, so "m" is found only when the root is folder a,
        // where it was put.
        bool found = !find_ollama_blob("m").empty();
        EXPECT_EQ(found, c.root == a.path()) << c.root;
    }
}

}  // namespace
}  // namespace wexhollow
