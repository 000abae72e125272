#pragma once

// A real recording manager (over the fake recordable, a storage root in a
// temporary directory and a fake free-space answer) beside the fake endpoint,
// everything on a dispatcher of simulated time, as the engine runs it on its
// default dispatcher.

#include <memory>
#include <string>

#include "DetailsHooks.h"
#include "DispatcherFixture.h"
#include "FakeRecordable.h"
#include "NoticeFakes.h"
#include "TestFiles.h"
#include "recording/Manager.h"
#include "recording/Session.h"
#include "zor/base/SettingsIO.h"

namespace recording::notice_test {

class NoticeManagerFixture : public zor::net::test::DispatcherFixture {
protected:
    template <class F>
    auto OnLoop(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    void SetUp() override {
        const std::string root = m_dir.MakeDirectory("recordings");
        auto settings = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path() + "/settings");
        long error = 0;
        ASSERT_TRUE(settings.WriteString(Manager::kRecordingFolderKey, root, error));
        OnLoop([&] {
            endpoint = std::make_shared<FakeEndpoint>();
            endpoint->manager = std::make_shared<Manager>(media, "Notice", settings);
        });
    }
    void TearDown() override {
        OnLoop([&] {
            Release();
            endpoint.reset();
        });
    }
    // What a test made on the loop goes before the endpoint and manager.
    virtual void Release() {}

    // On the loop.
    std::shared_ptr<Session> NewSession() {
        return endpoint->manager->CreateSession(KDRST_LocalFiles);
    }

    zor::test::TempDir m_dir;
    recording::test::FakeFreeSpace space;
    recording::test::FakeRecordable media;
    std::shared_ptr<FakeEndpoint> endpoint;
};

}  // namespace recording::notice_test
