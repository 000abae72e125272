// Fuzzes the RTF reader on any bytes: it ends within a bounded time, a
// refused input leaves the document as it was, and what is read is never
// longer than the input.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <QGuiApplication>
#include <QTextDocument>

#include "FuzzCheck.h"
#include "ZVControls/ZVRtfReader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QTextDocument document;
    document.setPlainText(QStringLiteral("kept"));
    if (fuzz::timed(std::chrono::seconds(2),
                    [&] { return zvcontrols::readRtf(bytes, document); })) {
        fuzz::check(document.toPlainText().size() <= bytes.size());
    } else {
        fuzz::check(document.toPlainText() == QLatin1String("kept"));
    }
    return 0;
}
