// Fuzzes the appcast reader and the version order on bytes. Every item read
// has a version and an https release page; the order is reflexive and
// antisymmetric; the newest update is newer than the version asked with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include <optional>

#include "App/Bridge/AppcastReader.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QList<orvo::AppcastItem>> items = orvo::readAppcast(bytes);
    if (items) {
        for (const orvo::AppcastItem& item : *items) {
            Check(!item.version.isEmpty() && !item.displayVersion.isEmpty());
            Check(item.releasePage.scheme() == u"https" && !item.releasePage.host().isEmpty());
        }
        const QString current = QString::fromUtf8(bytes.left(16));
        if (const std::optional<orvo::AppcastItem> newest = orvo::newestUpdate(*items, current)) {
            Check(orvo::compareVersions(newest->version, current) > 0);
        }
    }
    // The bytes as two versions, split in the middle.
    const QString a = QString::fromUtf8(bytes.left(bytes.size() / 2));
    const QString b = QString::fromUtf8(bytes.mid(bytes.size() / 2));
    const int ab = orvo::compareVersions(a, b);
    Check(orvo::compareVersions(a, a) == 0);
    Check((ab > 0) == (orvo::compareVersions(b, a) < 0));
    Check((ab == 0) == (orvo::compareVersions(b, a) == 0));
    return 0;
}
