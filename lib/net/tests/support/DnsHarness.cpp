#include "DnsHarness.h"

#include <boost/asio/post.hpp>
#include <future>

#include "zor/base/Thread.h"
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

SystemResolvConf::SystemResolvConf(const std::string& content)
    : m_path(m_directory.Write("resolv.conf", content)),
      m_previous(zor::AresWrapper::MacSystemDNSConfig::GetResolvConfPath()) {
    zor::AresWrapper::MacSystemDNSConfig::SetResolvConfPath(m_path);
}

SystemResolvConf::~SystemResolvConf() {
    zor::AresWrapper::MacSystemDNSConfig::SetResolvConfPath(m_previous);
}

}  // namespace zor::net::test
