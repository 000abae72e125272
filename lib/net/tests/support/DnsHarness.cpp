#include "DnsHarness.h"

#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

#include "RecordingAppender.h"
#include "zor/base/Thread.h"
#include "zor/log/Category.h"
#include "zor/net/dns/MacSystemDNSConfig.h"

namespace zor::net::test {

void RecordingListener::OnHostNameLookupSuccessful(const std::string& name,
                                                   const std::vector<inet_address>& addresses) {
    DnsResult result;
    result.name = name;
    result.ok = true;
    for (const auto& address : addresses) {
        result.addresses.push_back(address.to_address_string());
    }
    Record(std::move(result));
}

void RecordingListener::OnHostNameLookupFailure(const std::string& name, dns::LookupError error) {
    DnsResult result;
    result.name = name;
    result.error = error;
    Record(std::move(result));
}

void RecordingListener::OnSRVLookupFound(const std::string& name,
                                         const std::vector<dns::SRVAnswer>& answers) {
    DnsResult result;
    result.name = name;
    result.ok = true;
    result.answers = answers;
    Record(std::move(result));
}

void RecordingListener::OnSRVLookupFailure(const std::string& name, dns::LookupError error) {
    DnsResult result;
    result.name = name;
    result.error = error;
    Record(std::move(result));
}

void RecordingListener::Record(DnsResult result) {
    result.thread = std::this_thread::get_id();
    result.insideStart = m_insideStart;
    if (then) {
        then(result);
    }
    // The waiting test may destroy this listener once it sees the result.
    std::lock_guard lock(m_mutex);
    m_results.push_back(std::move(result));
    m_changed.notify_all();
}

bool RecordingListener::WaitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_results.size() >= count; });
}

std::vector<DnsResult> RecordingListener::Results() const {
    std::lock_guard lock(m_mutex);
    return m_results;
}

DispatcherThread::DispatcherThread()
    : m_dispatcher(IOChannelDispatcher::Create("DnsTest", base::Thread::Normal)) {}

DispatcherThread::~DispatcherThread() = default;

void DispatcherThread::Run(const std::function<void()>& work) {
    std::packaged_task<void()> task(work);
    auto done = task.get_future();
    boost::asio::post(*m_dispatcher, [&task] { task(); });
    done.get();  // rethrows what `work` threw
}

std::thread::id DispatcherThread::ThreadId() {
    std::thread::id id;
    Run([&] { id = std::this_thread::get_id(); });
    return id;
}

DnsLogCapture::DnsLogCapture() {
    auto& category = log::Category::GetInstance("net.dnslookup");
    m_previousPriority = category.GetPriority().GetLevel();
    category.SetPriority(log::Priority::Debug);
    auto appender =
        std::make_unique<log::test::RecordingAppender>(log::Priority::NotSet, "dns-test-capture");
    m_appender = appender.get();
    category.AddAppender(std::move(appender));
}

DnsLogCapture::~DnsLogCapture() {
    auto& category = log::Category::GetInstance("net.dnslookup");
    category.remove_appender_by_type("dns-test-capture");
    category.SetPriority(log::Priority(m_previousPriority));
}

std::vector<std::string> DnsLogCapture::Lines() const {
    return m_appender->Messages();
}

std::vector<std::string> DnsLogCapture::LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : Lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

SystemResolvConf::SystemResolvConf(const std::string& content)
    : m_previous(zor::AresWrapper::MacSystemDNSConfig::GetResolvConfPath()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-resolv-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_directory = pattern;
    m_path = m_directory + "/resolv.conf";
    std::ofstream(m_path) << content;
    zor::AresWrapper::MacSystemDNSConfig::SetResolvConfPath(m_path);
}

SystemResolvConf::~SystemResolvConf() {
    zor::AresWrapper::MacSystemDNSConfig::SetResolvConfPath(m_previous);
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

}  // namespace zor::net::test
