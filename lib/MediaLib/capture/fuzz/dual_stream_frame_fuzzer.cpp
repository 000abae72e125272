// The dual-stream capture's per-frame path over arbitrary frames: APP4
// parsing, NAL records, the IDR policy and both deliveries; nothing may
// escape the frame path.
#include <cstdint>
#include <memory>
#include <vector>

#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/V4l2DualStreamCameraCapture.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;

namespace {
class NullSink final : public MLPushInterface {
public:
    Error DeliverStart() override { return Error::Success; }
    void DeliverStop() override {}
    Error DeliverMediaChange(const Media&) override { return Error::Success; }
    Error DeliverFrame(mem_block* b) override {
        // Touch every byte so ASan sees a read past the frame.
        volatile std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < b->length; ++i)
            sum = sum + b->data[i];
        return Error::Success;
    }
};
// NAL records of three bytes: type, slice type, frame number.
class RecordInspector final : public DualStreamNalInspector {
public:
    bool Inspect(const std::uint8_t* d, std::size_t n, std::vector<Nal>& out) override {
        for (std::size_t i = 0; i + 3 <= n; i += 3)
            out.push_back({d[i] & 31, d[i + 1] % 10, d[i + 2]});
        return true;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NullSink mjpeg, h264;
    V4l2DualStreamCameraCapture capture("fuzz", &mjpeg, &h264, nullptr,
                                        std::make_unique<RecordInspector>());
    // The same frame twice: the second pass runs with the state of the first.
    capture.OnFrame(data, size, 0);
    capture.transmitIFrame();
    capture.OnFrame(data, size, 1);
    return 0;
}
