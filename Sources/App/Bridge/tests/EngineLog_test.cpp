#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ZVME/ZVME.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/ZVLogger.h"
#include "Core/Base/GuiExecutor.h"

namespace {

// The real engine: application lines land in its in-memory log under
// "Orvo[OSX]", at the engine level of their clamped level.
TEST(EngineLogTest, ApplicationLinesReachTheEngineLog) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        qputenv(name, home.path().toUtf8() + "/" + name);
    }
    auto executor = std::make_shared<orvo::GuiExecutor>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(executor);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("OrvoBridgeLog"), nullptr);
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
    for (int attempt = 0; attempt < 200; ++attempt) {
        data = logging->inMemoryLogCompressed();
        ASSERT_TRUE(data.has_value());
        QProcess gunzip;
        gunzip.start("gzip", {"-dc"});
        ASSERT_TRUE(gunzip.waitForStarted(5000));
        gunzip.write(reinterpret_cast<const char*>(data->data()), qint64(data->size()));
        gunzip.closeWriteChannel();
        ASSERT_TRUE(gunzip.waitForFinished(5000));
        text = gunzip.readAllStandardOutput().toStdString();
        if (text.find("bridge line minus three") != std::string::npos) {
            break;
        }
        QThread::msleep(10);
    }
    for (const auto& row : rows) {
        const std::size_t at = text.find(std::string(row.message) + "\n");
        EXPECT_EQ(at != std::string::npos, row.written) << row.message;
        if (at != std::string::npos) {
            const std::size_t line = text.rfind('\n', at) + 1;
            EXPECT_NE(text.substr(line, at - line).find(row.engineCategory), std::string::npos)
                << text.substr(line, at - line);
        }
    }
    EXPECT_EQ(text.find("bridge line after terminate"), std::string::npos);
    logging.reset();
    EXPECT_EQ(root->terminate(), nullptr);
    root.reset();
}

}  // namespace
