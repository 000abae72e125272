/*
 * Reads a whole file into memory through stdio, in chunks, and returns it as one shared object.
 * After each full chunk the progress handler is called, and a false answer from it ends the read
 * with a null result. A failed open or read also returns null, after the handler has been given
 * the error.
 */
#include "Settings/AsyncLoaderFileDataProvider.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace orvo {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

AsyncLoaderProviderError errnoError(int code) {
    const std::error_code ec(code, std::generic_category());
    return {ec.category().name(), ec.value(), ec.message()};
}

}  // namespace

AsyncLoaderFileDataProvider::AsyncLoaderFileDataProvider(std::uint64_t maxFileSize)
    : maxFileSize_(maxFileSize == 0 ? UINT64_MAX : maxFileSize) {}

std::shared_ptr<AsyncLoaderItemRepresentedObject> AsyncLoaderFileDataProvider::
    representationObjectForURL(const std::string& path, const ProgressHandler& progress) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        const AsyncLoaderProviderError error = errnoError(errno);
        progress(0.0, &error);
        return nullptr;
    }
    // The expected size, for progress only.
    std::uint64_t expected = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file.get());
        expected = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        std::rewind(file.get());
    }
    // One byte more than the limit: a limit of 10 gives a cap of 11, so a larger file comes back
    // with 11 bytes and its rawSize() shows it is too big. The unlimited value is kept apart
    // because adding 1 would wrap it to 0 and nothing would be read.
    const std::uint64_t cap = maxFileSize_ == UINT64_MAX ? UINT64_MAX : maxFileSize_ + 1;
    std::vector<char> bytes;
    for (;;) {
        const std::uint64_t room = cap - bytes.size();
        if (room == 0) {
            break;
        }
        // A file of the expected size ends within its first chunk's read.
        const std::uint64_t left = expected >= bytes.size() ? expected - bytes.size() + 1 : kChunk;
        // At least 1, since room is not 0 here and left has 1 added; a request of 0 bytes would
        // never count as short and the loop would not end.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({room, left, kChunk}));
        const std::size_t at = bytes.size();
        bytes.resize(at + want);
        const std::size_t got = std::fread(bytes.data() + at, 1, want, file.get());
        bytes.resize(at + got);
        if (got < want) {
            if (std::ferror(file.get()) != 0) {
                const AsyncLoaderProviderError error = errnoError(errno != 0 ? errno : EIO);
                progress(expected == 0 ? 0.0 : double(bytes.size()) / double(expected), &error);
                return nullptr;
            }
            break;
        }
        if (!progress(expected == 0 ? 1.0 : double(bytes.size()) / double(expected), nullptr)) {
            return nullptr;
        }
    }
    if (!progress(1.0, nullptr)) {
        return nullptr;
    }
    return std::make_shared<AsyncLoaderFileData>(std::move(bytes));
}

}  // namespace orvo
