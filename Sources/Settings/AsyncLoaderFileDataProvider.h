// A representation provider that reads each file into memory: the bytes a
// feedback attachment sends. Reads at most one byte past its limit, so a file
// that grew since the loader measured it is found too big without reading it
// all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Settings/AsyncLoader.h"

namespace orvo {

class AsyncLoaderFileData final : public AsyncLoaderItemRepresentedObject {
public:
    explicit AsyncLoaderFileData(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t rawSize() const override { return bytes_.size(); }
    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
};

class AsyncLoaderFileDataProvider final : public AsyncLoaderItemRepresentationProvider {
public:
    // 0: no limit.
    explicit AsyncLoaderFileDataProvider(std::uint64_t maxFileSize = AsyncLoader::kDefaultLimit);

    // Reads in chunks of 64 KiB, reporting progress after each.
    std::shared_ptr<AsyncLoaderItemRepresentedObject> representationObjectForURL(
        const std::string& path, const ProgressHandler& progress) override;
    void cleanupRepresentationObject(const std::shared_ptr<AsyncLoaderItemRepresentedObject>&,
                                     const std::string&) override {}

private:
    const std::uint64_t maxFileSize_;
};

}  // namespace orvo
