// A tiny random-weight GGUF written at build time loads through llama.cpp,
// carries its metadata, tokenizes a text and decodes a few tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <llama.h>

#include "support/build_folders.h"

namespace {

const std::string kModel = std::string(build_fixtures_dir()) + "/tiny-llama.gguf";

void quiet(ggml_log_level, const char*, void*) {}

TEST(LlamaCpp, LoadsTokenizesAndDecodesTheTinyModel) {
    // The logger is set before the backend starts and the model loads, so their messages are
    // discarded too.
    llama_log_set(quiet, nullptr);
    llama_backend_init();
    llama_model_params mp = llama_model_default_params();
    // Zero GPU layers keeps every layer on the CPU.
    mp.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(kModel.c_str(), mp);
    ASSERT_NE(model, nullptr);

    char name[64] = {};
    // A positive return means the key exists; the value is copied into the 64-byte buffer.
    ASSERT_GT(llama_model_meta_val_str(model, "general.name", name, sizeof name), 0);
    EXPECT_STREQ(name, "Tiny Llama");
    // A null name asks for the model's default chat template.
    const char* tmpl = llama_model_chat_template(model, nullptr);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_NE(std::string(tmpl).find("<|im_start|>"), std::string::npos);

    const llama_vocab* vocab = llama_model_get_vocab(model);
    std::string text = "<|im_start|>user\nhello, miller<|im_end|>";
    std::vector<llama_token> tokens(128);
    // No BOS token is added, and special markers are parsed, so each "<|im_start|>" and
    // "<|im_end|>" becomes one control token rather than plain text.
    int n = llama_tokenize(vocab, text.c_str(), static_cast<int32_t>(text.size()), tokens.data(),
                           static_cast<int32_t>(tokens.size()), false, true);
    ASSERT_GT(n, 3);
    tokens.resize(static_cast<size_t>(n));
    EXPECT_EQ(tokens.front(), 3);  // <|im_start|> is one control token
    // The text ends with "<|im_end|>", so the last id is its single control token.
    EXPECT_EQ(tokens.back(), 4);

    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = 256;
    cp.n_batch = 64;
    cp.n_threads = 2;
    cp.n_threads_batch = 2;
    llama_context* ctx = llama_init_from_model(model, cp);
    ASSERT_NE(ctx, nullptr);
    llama_sampler* sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(sampler, llama_sampler_init_greedy());

    // The whole prompt is decoded as one batch.
    ASSERT_EQ(llama_decode(ctx, llama_batch_get_one(tokens.data(), n)), 0);
    std::vector<llama_token> made;
    for (int i = 0; i < 4; ++i) {
        // An index of -1 samples from the logits of the last decoded token.
        llama_token t = llama_sampler_sample(sampler, ctx, -1);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, llama_vocab_n_tokens(vocab));
        made.push_back(t);
        // Each new token is fed back on its own, so the next sample follows from it.
        ASSERT_EQ(llama_decode(ctx, llama_batch_get_one(&made.back(), 1)), 0);
    }
    EXPECT_EQ(made.size(), 4u);

    // The sampler and the context are freed before the model they were built on.
    llama_sampler_free(sampler);
    llama_free(ctx);
    llama_model_free(model);
}

}  // namespace
