/*
 * Writes one zip archive at a time through a minizip handle, which is null while nothing is open.
 * Files are streamed in 64 KiB chunks, so a large one is never held whole in memory. Closing is
 * what completes the archive, and the destructor does it if the caller has not.
 */
#include "App/Bridge/ZipArchiveWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace orvo {

ZipArchiveWriter::~ZipArchiveWriter() {
    closeZipFile();
}

bool ZipArchiveWriter::createZipFileAtPath(const QString& path) {
    // An archive still open is finished first, or its handle would be lost.
    closeZipFile();
    m_zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    return m_zip != nullptr;
}

bool ZipArchiveWriter::addFileToZip(const QString& filePath, const QString& entryName) {
    if (m_zip == nullptr) {
        return false;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    zip_fileinfo info{};
    const QDateTime modified = QFileInfo(file).lastModified();
    info.tmz_date.tm_sec = static_cast<uInt>(modified.time().second());
    info.tmz_date.tm_min = static_cast<uInt>(modified.time().minute());
    info.tmz_date.tm_hour = static_cast<uInt>(modified.time().hour());
    info.tmz_date.tm_mday = static_cast<uInt>(modified.date().day());
    // minizip counts months from 0 but takes the full year: March 2024 goes in as 2 and 2024.
    info.tmz_date.tm_mon = static_cast<uInt>(modified.date().month() - 1);
    info.tmz_date.tm_year = static_cast<uInt>(modified.date().year());
    const QByteArray name = entryName.toUtf8();
    // Bit 11: the entry name is UTF-8.
    if (zipOpenNewFileInZip4_64(m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1 << 11, 1) != ZIP_OK) {
        return false;
    }
    bool ok = true;
    while (ok && !file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            ok = false;
            break;
        }
        ok = zipWriteInFileInZip(m_zip, chunk.constData(), static_cast<unsigned>(chunk.size())) ==
             ZIP_OK;
    }
    // The close stands first in the condition so that the entry is ended even after a failed read
    // or write.
    return zipCloseFileInZip(m_zip) == ZIP_OK && ok;
}

bool ZipArchiveWriter::closeZipFile() {
    if (m_zip == nullptr) {
        return false;
    }
    const bool ok = zipClose(m_zip, nullptr) == ZIP_OK;
    // Dropped on failure too, so the handle is never closed twice.
    m_zip = nullptr;
    return ok;
}

}  // namespace orvo
