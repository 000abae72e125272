// A zip writer over minizip: create an archive, add files under entry
// names, close. Entries are deflated and dated by their file.
#pragma once

#include <QString>

namespace orvo {

class ZipArchiveWriter {
public:
    ZipArchiveWriter() = default;
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Creates (or replaces) the archive at `path`.
    bool createZipFileAtPath(const QString& path);
    // Adds the file's bytes under `entryName`; false when the file cannot be
    // read or written.
    bool addFileToZip(const QString& filePath, const QString& entryName);
    // Writes the central directory; false when that fails or nothing is open.
    bool closeZipFile();

private:
    void* m_zip = nullptr;
};

}  // namespace orvo
