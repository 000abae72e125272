// Fuzzes the RTF reader on any bytes: it ends within a bounded time, a
// refused input leaves the document as it was, and what is read is never
// longer than the input.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>
#include <QTextDocument>

#include "ZVControls/ZVRtfReader.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto start = std::chrono::steady_clock::now();
    QTextDocument document;
    document.setPlainText(QStringLiteral("kept"));
    if (zvcontrols::readRtf(bytes, document)) {
        check(document.toPlainText().size() <= bytes.size());
    } else {
        check(document.toPlainText() == QLatin1String("kept"));
    }
    check(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
    return 0;
}
