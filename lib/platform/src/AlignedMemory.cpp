#include "zor/platform/AlignedMemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zor::platform {

std::uint8_t* AlignedMalloc(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    void* p = nullptr;
    if (posix_memalign(&p, kBufferAlignment, size) != 0) {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(p);
}

void AlignedFree(void* buffer) {
    std::free(buffer);
}

std::uint8_t* PitchedMalloc(int widthBytes, int height, int& pitch) {
    pitch = 0;
    if (widthBytes <= 0 || height <= 0) {
        return nullptr;
    }
    const std::size_t rounded =
        (static_cast<std::size_t>(widthBytes) + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
    if (rounded > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        rounded > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height)) {
        return nullptr;
    }
    std::uint8_t* p = AlignedMalloc(rounded * static_cast<std::size_t>(height));
    if (p != nullptr) {
        pitch = static_cast<int>(rounded);
    }
    return p;
}

int CopyRows(const std::uint8_t* source, int sourcePitch, std::uint8_t* destination,
             int destinationPitch, int widthBytes, int height) {
    if (source == nullptr || destination == nullptr || widthBytes < 0 || height < 0 ||
        sourcePitch < widthBytes || destinationPitch < widthBytes) {
        return -1;
    }
    for (int row = 0; row < height; ++row) {
        std::memcpy(destination + static_cast<std::ptrdiff_t>(row) * destinationPitch,
                    source + static_cast<std::ptrdiff_t>(row) * sourcePitch,
                    static_cast<std::size_t>(widthBytes));
    }
    return 0;
}

}  // namespace zor::platform
