// HID report descriptors and the reports decoded with them, as a device
// hands them over. Input: a 2-byte little-endian descriptor length, the
// descriptor, then reports, each after a length byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zor/platform/HidReportDescriptor.h"

using zor::platform::HidReportDescriptor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 16384) {
        return 0;
    }
    const std::size_t len = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const auto d = HidReportDescriptor::Parse(std::span(data + 2, len));
    if (!d) {
        return 0;
    }
    for (const auto& e : d->Elements()) {
        const std::size_t bytes = d->ReportLength(e.kind, e.reportId);
        const std::size_t idByte = d->UsesReportIds() ? 1 : 0;
        if (bytes == 0 || e.bitOffset + e.bitSize > (bytes - idByte) * 8 ||
            e.field >= d->Fields().size()) {
            std::abort();
        }
        // A report buffer sized from the descriptor holds every element.
        std::vector<std::uint8_t> buffer(bytes, 0);
        auto body = std::span(buffer).subspan(idByte);
        zor::platform::HidWriteSlot(body, e.bitOffset, e.bitSize, -1);
        (void)zor::platform::HidReadSlot(body, e.bitOffset, e.bitSize, true);
    }
    zor::platform::HidInputDecoder decoder(*d);
    zor::platform::HidInputValue out[64];
    std::size_t at = 2 + len;
    while (at < size) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
        if (decoder.Decode(std::span(data + at + 1, n), out) > std::size(out)) {
            std::abort();
        }
        at += 1 + n;
    }
    (void)d->MaxInputLength();
    return 0;
}
