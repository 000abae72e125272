#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SqliteCli.h"
#include "TestFiles.h"
#include "calllog/CallLogStorage.h"
#include "calllog/db/RecordMapper.h"
#include "zor/base/SettingsIO.h"
#include "zor/db/Exception.h"

namespace {

using calllog::CallLogRecord;

class CallLogStorageTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(calllog::test::ReadOnlyCli(Db(), "PRAGMA integrity_check;"), "ok\n");
    }
    std::string Db() const { return dir.Path("CallLog.db"); }
    std::int64_t Insert(const std::string& callId) {
        CallLogRecord record{0, Info(callId)};
        calllog::db::RecordMapper(context->GetDatabase(), context).Insert(record);
        return record.id;
    }
    static std::shared_ptr<EndpointObject::CallInfo> Info(const std::string& callId) {
        auto info = std::make_shared<EndpointObject::CallInfo>();
        info->callId = callId;
        return info;
    }

    zor::test::TempDir dir;
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("CallLog");
    std::shared_ptr<calllog::Context> context =
        std::make_shared<calllog::Context>(Db(), settings, false);
    calllog::CallLogStorage storage{context};
};

TEST_F(CallLogStorageTest, ARecordIsReadOnceAndServedUntilAnEventChangesIt) {
    EXPECT_THROW(storage.GetCallLogRecord(1), zor::db::RecordNotFoundException);
    const std::int64_t a = Insert("a");
    const std::int64_t b = Insert("b");
    const auto first = storage.GetCallLogRecord(a);
    EXPECT_EQ(first->id, a);
    EXPECT_EQ(first->info->callId, "a");
    // Gone from the file, still cached: no statement ran.
    calllog::test::WriteCli(Db(), "delete from CallInfo where id=1;");
    EXPECT_EQ(storage.GetCallLogRecord(a), first);
    // An update of an uncached id changes nothing; of a cached one, replaces it.
    const auto replacement = Info("a2");
    storage.OnUpdate(CallLogRecord{b, replacement});
    EXPECT_EQ(storage.GetCallLogRecord(b)->info->callId, "b");
    storage.OnUpdate(CallLogRecord{a, replacement});
    EXPECT_EQ(storage.GetCallLogRecord(a)->info, replacement);
    EXPECT_EQ(first->info->callId, "a");  // what was handed out stays as it was
    // A list mixing cached and unknown ids: the cached go, the next read is
    // of the file.
    storage.OnDelete(std::vector<long long>{a, 99, b});
    EXPECT_THROW(storage.GetCallLogRecord(a), zor::db::RecordNotFoundException);
    const auto reread = storage.GetCallLogRecord(b);
    EXPECT_EQ(reread->info->callId, "b");
    storage.OnDelete(77);
    EXPECT_EQ(storage.GetCallLogRecord(b), reread);
    storage.OnDelete(b);
    storage.Forget(b);
    EXPECT_NE(storage.GetCallLogRecord(b), reread);
}

TEST_F(CallLogStorageTest, TheStorageHearsEventsOnlyWhileItLives) {
    const std::int64_t a = Insert("a");
    const auto cached = storage.GetCallLogRecord(a);
    {
        calllog::CallLogStorage second(context);
        EXPECT_NE(second.GetCallLogRecord(a), cached);
    }
    // Both were registered; the second is gone and is not called.
    const auto replacement = Info("after");
    context->GetEventManager().FireUpdate(CallLogRecord{a, replacement});
    EXPECT_EQ(storage.GetCallLogRecord(a)->info, replacement);
}

}  // namespace
