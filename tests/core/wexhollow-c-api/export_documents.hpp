#pragma once
// Calls of the document exports: the code, the text handed out (freed here)
// and what the call wrote to standard error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow::test {

struct Document {
    int32_t code = 0;
    std::string text;
    bool handed_out = false;  // the out pointer was left non-null
    std::string err;
};

// The out pointer starts as a stale value, which a failure must overwrite
// with null.
inline Document document_of(const std::function<int32_t(char**)>& call) {
    Document doc;
    static char stale = 'x';
    char* out = &stale;
    doc.err = stderr_of([&] { doc.code = call(&out); });
    if (out == &stale) {
        ADD_FAILURE() << "the out pointer was not written";
        return doc;
    }
    doc.handed_out = out != nullptr;
    if (out) {
        doc.text = out;
        wexhollow_free_buffer(out);
    }
    return doc;
}

}  // namespace wexhollow::test
