// The segmentation filter's background picture reader (JPEG and PNG files
// into B,G,R,A rows, then I420), as it reads a file the user picks.
//
// Input: the file's bytes, written to one temporary file per process and
// loaded through enable_background. Whether it loads, the mode must match.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zor/medialib/PsySegFilter.h"

using namespace zor::medialib;

namespace {

const std::string& FilePath() {
    static const std::string path = [] {
        char name[] = "/tmp/psyseg_background_fuzzer_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        return std::string(name);
    }();
    static const bool removed_at_exit = [] {
        return std::atexit([] { unlink(path.c_str()); }) == 0;
    }();
    (void)removed_at_exit;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) {
        return 0;
    }
    const std::string& path = FilePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::abort();
    }
    if (size != 0 && std::fwrite(data, 1, size, f) != size) {
        std::abort();
    }
    std::fclose(f);
    PsySegFilter filter;
    const bool loaded = filter.enable_background(std::wstring(path.begin(), path.end()));
    if (loaded != (filter.get_mode() == PsySegFilter::background)) {
        std::abort();
    }
    return 0;
}
