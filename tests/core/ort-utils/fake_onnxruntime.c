/* A runtime that loads but offers no API table of the version asked for. */
#include <stddef.h>

#include <onnxruntime_c_api.h>

static const OrtApi* ORT_API_CALL no_api(uint32_t version) {
    (void)version;
    return NULL;
}

static const char* ORT_API_CALL version_string(void) { return "0.9.0"; }

static const OrtApiBase base = {no_api, version_string};

__attribute__((visibility("default"))) const OrtApiBase* OrtGetApiBase(void) { return &base; }
