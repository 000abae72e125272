/*
 * Sends application log lines through the bridge into a running media engine, then reads the
 * engine's compressed in-memory log back and searches its text. The shared logger is created over
 * the engine's debug logging proxy before any line is written, and it is flushed and terminated
 * before the log is read. Gunzip turns each snapshot into text, and the polling lambda leaves the
 * latest one in a variable that the final checks use.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include <ZVME/ZVME.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/ZVLogger.h"
#include "BridgeTestEngine.h"

namespace {

// The gzip stream's text, or "" when it does not inflate.
std::string Gunzip(const std::vector<std::uint8_t>& data) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer; plain MAX_WBITS would
    // reject this data.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return {};
    }
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    std::string text;
    char chunk[16384];
    int result = Z_OK;
    // A stream cut short also ends the loop: with its input used up, inflate returns Z_BUF_ERROR
    // rather than Z_OK, and the text gathered so far is dropped.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        text.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? text : std::string();
}

// The real engine: application lines land in its in-memory log under
// "Orvo[OSX]", at the engine level of their clamped level.
TEST(EngineLogTest, ApplicationLinesReachTheEngineLog) {
    orvo::test::BridgeTestEngine engine("OrvoBridgeLog");
    ASSERT_EQ(engine.error(), nullptr);
    const std::shared_ptr<ZVMEMediaEngine>& root = engine.root();
    std::shared_ptr<ZVMEDebugLogging> logging = root->debugLogging();
    ASSERT_NE(logging, nullptr);
    ASSERT_TRUE(orvo::ZVLogger::createSharedLoggerWithDebugLoggingProxy(logging));

    const struct {
        int level;
        const char16_t* category;
        const char* message;
        const char* engineCategory;
        bool written;  // the engine's root admits debug, not trace
    } rows[] = {
        {2, u"", "bridge line two", "Orvo[OSX]", true},
        {6, u"HVNMainCoordinator", "bridge line six", "Orvo[OSX].HVNMainCoordinator", true},
        {7, u"", "bridge line seven", "Orvo[OSX]", false},
        {9, u"", "bridge line nine", "Orvo[OSX]", true},
        {-3, u"", "bridge line minus three %s %n", "Orvo[OSX]", true},
    };
    // Levels 9 and -3 lie outside the engine's range and must still be written. The %s and %n in
    // the last message must come out literally, so the text may not be used as a format.
    for (const auto& row : rows) {
        orvo::appLogMessage(row.level, QStringView(row.category), QString::fromUtf8(row.message));
    }
    orvo::ZVLogger::flush();
    orvo::ZVLogger::terminate();
    orvo::appLogMessage(6, {}, "bridge line after terminate");

    std::optional<std::vector<std::uint8_t>> data;
    std::string text;
    // The memory appender writes behind the engine; read until the last row
    // that should be there is.
    const auto read = [&] {
        data = logging->inMemoryLogCompressed();
        text = data ? Gunzip(*data) : std::string();
        return text.find("bridge line minus three") != std::string::npos;
    };
    ASSERT_TRUE(orvo::test::waitUntil(read, 30000)) << text;
    for (const auto& row : rows) {
        const std::size_t at = text.find(std::string(row.message) + "\n");
        EXPECT_EQ(at != std::string::npos, row.written) << row.message;
        if (at != std::string::npos) {
            // For a match on the first line rfind gives npos, and npos + 1 wraps to 0, the start
            // of the text.
            const std::size_t line = text.rfind('\n', at) + 1;
            EXPECT_NE(text.substr(line, at - line).find(row.engineCategory), std::string::npos)
                << text.substr(line, at - line);
        }
    }
    EXPECT_EQ(text.find("bridge line after terminate"), std::string::npos);
    logging.reset();
    EXPECT_EQ(engine.terminate(), nullptr);
}

}  // namespace
