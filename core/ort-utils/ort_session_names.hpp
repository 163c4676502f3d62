#pragma once
// A session's input or output names as the runtime hands them out through a
// caller's allocator, given back to that allocator when the list goes.
#include <cstddef>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

namespace wexhollow {

class OrtSessionNames {
public:
    enum class Kind { Inputs, Outputs };

    OrtSessionNames(const OrtApi* ort_api, OrtAllocator* allocator) : ort_api_(ort_api), allocator_(allocator) {}
    ~OrtSessionNames() { clear(); }
    OrtSessionNames(const OrtSessionNames&) = delete;
    OrtSessionNames& operator=(const OrtSessionNames&) = delete;

    // Every name of the kind, replacing what the list held. False after a
    // logged "ORT Error" line (the names read so far stay).
    bool read(OrtSession* session, Kind kind);
    void clear();

    size_t size() const { return names_.size(); }
    const char* const* data() const { return names_.data(); }
    const char* operator[](size_t i) const { return names_[i]; }
    // Position of a name, or size() when the session has none.
    size_t find(const std::string& name) const;

private:
    const OrtApi* ort_api_;
    OrtAllocator* allocator_;
    std::vector<char*> names_;
};

// Runtime values released together when they go out of scope.
class OrtValueList {
public:
    OrtValueList(const OrtApi* ort_api, size_t count) : ort_api_(ort_api), values_(count, nullptr) {}
    ~OrtValueList() { release(); }
    OrtValueList(const OrtValueList&) = delete;
    OrtValueList& operator=(const OrtValueList&) = delete;

    void release() {
        for (OrtValue*& v : values_)
            if (v) ort_api_->ReleaseValue(v), v = nullptr;
    }
    OrtValue** data() { return values_.data(); }
    const OrtValue* const* cdata() const { return values_.data(); }
    OrtValue*& operator[](size_t i) { return values_[i]; }
    OrtValue* operator[](size_t i) const { return values_[i]; }
    size_t size() const { return values_.size(); }

private:
    const OrtApi* ort_api_;
    std::vector<OrtValue*> values_;
};

}  // namespace wexhollow
