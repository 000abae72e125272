#pragma once

// What the DNS tests share: a dispatcher thread on which lookup objects are
// made, used and destroyed; a listener that records every answer; a
// resolv.conf fixture for the system's servers.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/net/inet_address.h"

namespace zor::net::test {

// One delivered answer.
struct DnsResult {
    std::string name;
    bool ok = false;
    dns::LookupError error = dns::LookupError::other;
    std::vector<std::string> addresses;  // to_address_string()
    std::vector<dns::SRVAnswer> answers;
    std::thread::id thread;
    bool insideStart = false;  // delivered inside lookup_host_name / lookup_srv
};

class RecordingListener : public dns::HostNameAsyncDNSLookupListener,
                          public dns::SRVAsyncDNSLookupListener {
public:
    void OnHostNameLookupSuccessful(const std::string& name,
                                    const std::vector<inet_address>& addresses) override;
    void OnHostNameLookupFailure(const std::string& name, dns::LookupError error) override;
    void OnSRVLookupFound(const std::string& name,
                          const std::vector<dns::SRVAnswer>& answers) override;
    void OnSRVLookupFailure(const std::string& name, dns::LookupError error) override;

    // Waits (real time) until `count` answers have arrived; false on time-out.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit);
    std::vector<DnsResult> Results() const;
    // Set around the start calls so that an answer given inside them shows.
    void SetInsideStart(bool inside) { m_insideStart = inside; }
    // Called after each recorded answer, on the dispatcher thread.
    std::function<void(const DnsResult&)> then;

private:
    void Record(DnsResult result);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DnsResult> m_results;
    bool m_insideStart = false;
};

// A dispatcher with its own thread.
class DispatcherThread {
public:
    DispatcherThread();
    ~DispatcherThread();
    // Runs `work` on the dispatcher thread and waits for it.
    void Run(const std::function<void()>& work);
    // Waits until everything posted so far has run.
    void Flush() {
        Run([] {});
    }
    std::thread::id ThreadId();

private:
    std::unique_ptr<IOChannelDispatcher> m_dispatcher;
};

// Points the system's DNS configuration at a file with `content` while it
// lives, so that no test asks the machine's real servers.
class SystemResolvConf {
public:
    explicit SystemResolvConf(const std::string& content = "");
    ~SystemResolvConf();
    const std::string& Path() const { return m_path; }

private:
    zor::test::TempDir m_directory;
    std::string m_path;
    std::string m_previous;
};

// Time allowed for one server that never answers: c-ares tries it 3 times,
// 1.5 s then doubled (1.5 + 3 + 6 s), plus slack for a loaded machine.
inline constexpr std::chrono::milliseconds kSilentServerTime{11000};
inline constexpr std::chrono::milliseconds kAnswerTime{5000};

}  // namespace zor::net::test
