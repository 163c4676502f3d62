/*
 * Fills, empties and searches the name list declared beside it. read asks the session for a count,
 * then for one name per index through the list's allocator. clear gives each held name back to
 * that allocator. find compares names by their text.
 */
#include "ort-utils/ort_session_names.hpp"

#include <cstring>

#include "ort-utils/ort_utils.hpp"

namespace wexhollow {

bool OrtSessionNames::read(OrtSession* session, Kind kind) {
    // Names from an earlier read are freed first, so reading twice into one list leaks nothing.
    clear();
    size_t count = 0;
    const bool inputs = kind == Kind::Inputs;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api_, inputs ? ort_api_->SessionGetInputCount(session, &count)
                                               : ort_api_->SessionGetOutputCount(session, &count)))
        return false;
    names_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (!WEXHOLLOW_ORT_LOGGED(ort_api_, inputs ? ort_api_->SessionGetInputName(session, i, allocator_, &name)
                                                   : ort_api_->SessionGetOutputName(session, i, allocator_, &name)))
            return false;
        // Stored as soon as the call succeeds, so clear still frees it if a later index fails.
        names_.push_back(name);
    }
    return true;
}

void OrtSessionNames::clear() {
    for (char* name : names_)
        if (name) allocator_->Free(allocator_, name);
    names_.clear();
}

size_t OrtSessionNames::find(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (name == names_[i]) return i;
    // size() doubles as "not found": a three-name list with no match gives 3.
    return names_.size();
}

}  // namespace wexhollow
