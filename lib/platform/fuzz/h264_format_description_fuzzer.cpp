// The platform H.264 layer's SPS parser and format description, as built
// from parameter sets received in a stream.
//
// Input: byte 0 picks the length field size and where the input is cut into
// an SPS and a PPS (the rest: both sets); the whole input is also parsed as
// one SPS. A parsed size must be a nonzero size no larger than 65536 square.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zor/platform/H264FormatDescription.h"

using namespace zor::platform;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckSize(std::uint32_t width, std::uint32_t height) {
    Check(width != 0 && height != 0 && width <= 65536 && height <= 65536);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (ParseH264SpsSize(input, w, h)) {
        CheckSize(w, h);
    }
    if (size < 2) {
        return 0;
    }
    static constexpr int kLengthSizes[] = {1, 2, 4, 3};
    const int length_size = kLengthSizes[data[0] & 3];
    const std::size_t cut = 1 + (data[0] >> 2) % (size - 1);
    const std::vector<std::string> sets = {input.substr(1, cut - 1), input.substr(cut)};
    std::shared_ptr<const H264FormatDescription> d;
    if (H264FormatDescription::CreateFromH264ParameterSets(sets, length_size, d) == 0) {
        Check(d != nullptr && d->parameter_set_count() == 2 && d->nal_length_size() == length_size);
        CheckSize(d->width(), d->height());
        const std::string* set = nullptr;
        Check(d->GetParameterSetAtIndex(0, set) == 0 && *set == sets[0]);
        Check(d->GetParameterSetAtIndex(2, set) != 0);
        Check(d->Equal(*d));
    }
    return 0;
}
