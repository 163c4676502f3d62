// Which microphone WEXHOLLOW_AUDIO_IN names, or the one a test installed.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/audio_capture.hpp"

namespace wexhollow {

namespace {

// Guards installed_factory; make_capture_device calls the factory with it held, so a factory must
// not install another.
std::mutex factory_mutex;
CaptureDeviceFactory installed_factory;

// A setting the ear cannot use: the open says so and fails.
class RefusedCaptureDevice final : public CaptureDevice {
public:
    // Every other call fails too, so a caller that ignores the failed open still gets -1 from each
    // call.
    int open(const CaptureFormat&, BufferEvent&) override {
        std::fputs("ear: WEXHOLLOW_AUDIO_IN must be empty, alsa:<device> or file:<wav>\n", stderr);
        return -1;
    }
    int prepare(CaptureBuffer&) override { return -1; }
    int add_buffer(CaptureBuffer&) override { return -1; }
    int start() override { return -1; }
    int stop() override { return -1; }
    int reset() override { return -1; }
    int unprepare(CaptureBuffer&) override { return -1; }
    int close() override { return -1; }
};

}  // namespace

// "alsa:" or "file:" with nothing after falls through to the refused device, so such a setting
// fails at open rather than here.
std::unique_ptr<CaptureDevice> make_capture_device() {
    {
        std::lock_guard<std::mutex> lock(factory_mutex);
        if (installed_factory) return installed_factory();
    }
    const char* value = std::getenv("WEXHOLLOW_AUDIO_IN");
    const std::string setting = value == nullptr ? "" : value;
    if (setting.empty()) return make_alsa_capture_device("default");
    if (setting.rfind("alsa:", 0) == 0 && setting.size() > 5) return make_alsa_capture_device(setting.substr(5));
    if (setting.rfind("file:", 0) == 0 && setting.size() > 5) return make_file_capture_device(setting.substr(5));
    return std::make_unique<RefusedCaptureDevice>();
}

// An empty factory makes make_capture_device read WEXHOLLOW_AUDIO_IN again.
void install_capture_device_factory(CaptureDeviceFactory factory) {
    std::lock_guard<std::mutex> lock(factory_mutex);
    installed_factory = std::move(factory);
}

}  // namespace wexhollow
