/*
 * Watches for cameras, human interface devices and audio devices that come, go or change, and
 * reports the differences to the base monitor. Listener threads for udev or kernel uevents and for
 * PulseAudio only filter, count and queue work, then release a semaphore. The thread inside Run
 * takes the queue, rescans the affected category and compares the result with its last snapshot.
 * That snapshot and the remembered defaults belong to the Run thread, while the queue, flags and
 * counters are shared under one mutex. Run starts the listeners before its first scan and stops
 * them once RequestStop has been seen.
 */
#include "zor/medialib/LinuxDeviceMonitor.h"

#include <libudev.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "MediaEngineLib/MediaDeviceHelper.h"
#include "zor/base/Semaphore.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/platform/PulseConnection.h"
#include "zor/platform/PulseIntrospect.h"
#include "zor/platform/Uevent.h"

namespace zor::medialib {

namespace {

using DeviceList = DeviceMonitor::DeviceList;
using DeviceMap = DeviceMonitor::DeviceMap;

// The device order: lower-cased unique ids, bytes as unsigned values, shorter
// first on equal prefixes (std::string's comparison).
bool SortByUniqueId(const std::shared_ptr<ZvDevice>& a, const std::shared_ptr<ZvDevice>& b) {
    return zor::base::toLower(a->GetUniqueId()) < zor::base::toLower(b->GetUniqueId());
}

// Null entries go first because the comparison and the later id sets dereference each element
// unchecked. The stable sort keeps devices whose ids differ only in letter case in scan order.
void SortList(DeviceList& list) {
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    std::stable_sort(list.begin(), list.end(), SortByUniqueId);
}

// Reduces a list to a set, so two scans compare equal whatever their order, letter case or
// duplicates: "Cam1" and "cam1" give one entry. The list must hold no null, which SortList
// ensures.
std::set<std::string> LoweredIds(const DeviceList& list) {
    std::set<std::string> ids;
    for (const auto& device : list) {
        ids.insert(zor::base::toLower(device->GetUniqueId()));
    }
    return ids;
}

// UNDEFINED makes OnHotplug drop the event. StartUdev filters on the same two names, so a new
// subsystem has to be added in both places; events read from a uevent socket are narrowed down
// only here.
ZvDevice::DeviceCategory CategoryOfSubsystem(const std::string& subsystem) {
    if (subsystem == "video4linux") {
        return ZvDevice::VIDEO_CAPTURE;
    }
    if (subsystem == "hidraw") {
        return ZvDevice::HUMAN_INTERFACE;
    }
    return ZvDevice::UNDEFINED;
}

const char* HotplugName(LinuxDeviceMonitor::Hotplug hotplug) {
    switch (hotplug) {
        case LinuxDeviceMonitor::Hotplug::Auto:
            return "auto";
        case LinuxDeviceMonitor::Hotplug::Udev:
            return "udev";
        case LinuxDeviceMonitor::Hotplug::Kernel:
            return "kernel";
        case LinuxDeviceMonitor::Hotplug::Socket:
            return "socket";
        case LinuxDeviceMonitor::Hotplug::None:
            return "none";
    }
    return "?";
}

using PortState = LinuxDeviceMonitor::JackPorts;

}  // namespace

// Listener callbacks may touch only the mutex-guarded members, the semaphore and the source they
// read from. Everything that scans or reports to the owner runs on the thread inside Run.
class LinuxDeviceMonitor::Impl {
public:
    // The category is read only for Hotplug work; for the other kinds Handle decides itself what
    // to rescan or query.
    struct Work {
        enum Kind { Hotplug, AudioList, Server, Card } kind;
        ZvDevice::DeviceCategory category = ZvDevice::UNDEFINED;
    };

    Impl(LinuxDeviceMonitor* owner, Options options)
        : owner(owner),
          logger(&zor::log::Category::GetInstance("LinuxDeviceMonitor")),
          options(std::move(options)),
          stop_latch(false) {
        // Takes the semaphore once up front, so that the first wait in Run blocks until work is
        // queued or a stop is requested.
        stop_latch.Wait();
        // The constructor parameter hides the member and has been moved from, hence this->. A
        // negative descriptor leaves adopted null, and StartListeners then has no hot-plug source
        // to start.
        if (this->options.hotplug == Hotplug::Socket && this->options.socketFd >= 0) {
            adopted = zor::platform::UeventSocket::Adopt(this->options.socketFd);
        }
    }

    ~Impl() {
        stop_latch.Unlock();
        // Needed when Run was never called. After a finished Run this is the second call, which
        // skips the watcher and the udev handles because the first one nulled them.
        StopListeners();
    }

    // Listeners and platform callbacks: queue the work for the monitor thread.
    void Queue(Work work) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(work);
        }
        // Released after the push, so the woken thread finds the item, and outside the mutex, so
        // it does not run straight into a held lock.
        stop_latch.Unlock();
    }

    void RequestStop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Never set back to false: a stop requested before Run still lets the startup scan
            // happen, then ends the loop at its first pass.
            stopping = true;
        }
        stop_latch.Unlock();
    }

    int Run();

    LinuxDeviceMonitor* const owner;
    zor::log::Category* const logger;
    const Options options;
    // Wakes Run for new work and for a stop alike; stopping and queue tell it which one it was.
    zor::base::BinarySemaphore stop_latch;

    // Monitor thread only.
    DeviceMap device_map;
    // Stays empty when no internal output was found at start, which turns jack handling off. It
    // doubles as the sink name that QueryPorts asks PulseAudio for.
    std::string builtin_output_uid;
    // The port state at start or at the last reported jack change; each new query is compared with
    // it.
    PortState builtin_ports;
    // The names from the last successful server query, kept so that a server event that leaves the
    // defaults alone reports nothing.
    std::string default_sink;
    std::string default_source;

    // Hot-plug sources.
    std::unique_ptr<zor::platform::UeventSocket> adopted;
    // Read on the watcher thread, so the watcher has to stop before this is released.
    std::unique_ptr<zor::platform::UeventSocket> uevents;
    udev* udev_context = nullptr;
    udev_monitor* udev_mon = nullptr;
    std::unique_ptr<zor::platform::FdWatcher> watcher;

    // PulseAudio: the connection's shared subscription (the mixer monitor
    // listens on the same one).
    std::shared_ptr<zor::platform::PulseConnection> pulse;
    zor::platform::PulseSubscription subscription;

    mutable std::mutex mutex;
    // Only the ForTest waits block on this; Run itself waits on stop_latch.
    mutable std::condition_variable changed;
    std::deque<Work> queue;             // guarded by mutex
    bool stopping = false;              // guarded by mutex
    bool listening = false;             // guarded by mutex
    Hotplug active = Hotplug::None;     // guarded by mutex
    // Running totals that are never reset: read rises when an event comes in, handled when its
    // work is done, so the difference is what is still pending.
    std::uint64_t hotplug_read = 0;     // guarded by mutex
    std::uint64_t hotplug_handled = 0;  // guarded by mutex
    std::uint64_t audio_read = 0;       // guarded by mutex
    std::uint64_t audio_handled = 0;    // guarded by mutex
    std::uint64_t refused = 0;          // guarded by mutex

private:
    void StartListeners();
    void StopListeners();
    bool StartUdev();
    bool StartKernel(std::unique_ptr<zor::platform::UeventSocket> socket, Hotplug kind);
    bool OnUeventReadable();
    bool OnUdevReadable();
    void OnHotplug(const std::string& action, const std::string& subsystem);
    bool StartPulse();
    void StopPulse();
    void OnPulseEvent(zor::platform::PulseFacility facility, zor::platform::PulseEventType type);

    void Handle(const Work& work);
    void RescanAndReport(const std::vector<ZvDevice::DeviceCategory>& categories);
    void HandlePresence(ZvDevice::DeviceCategory category, DeviceList fresh);
    void QueryDefaults(bool report);
    PortState QueryPorts(const std::string& sink);
    std::string FindRelatedSource(std::uint32_t card);
    void HandleBuiltinPresence(ZvDevice::DeviceCategory category, const std::string& uid);
};

int LinuxDeviceMonitor::Impl::Run() {
    FlfTrace trace(*logger, "Run");
    // Listening first, then the one scan that both the inventory and the
    // snapshot take: a change during the scan is queued and compared with it
    // afterwards, none falls between two scans.
    StartListeners();
    owner->synchroScan(device_map);
    for (auto type : {KDDeviceType_VideoCapture, KDDeviceType_AudioCapture,
                      KDDeviceType_AudioRender, KDDeviceType_HumanInterface}) {
        SortList(device_map[type]);
    }
    // Records the starting defaults without reporting them, so the first server event is compared
    // with real names and not with empty ones.
    QueryDefaults(false);
    // The jack is watched on the first built-in output found at start.
    for (const auto& device : device_map[KDDeviceType_AudioRender]) {
        if (device->IsInternal()) {
            builtin_output_uid = device->GetUniqueId();
            builtin_ports = QueryPorts(builtin_output_uid);
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set only after the snapshot, defaults and port state are in place, so a change made
        // after this point is compared with a complete starting state.
        listening = true;
        changed.notify_all();
    }
    for (;;) {
        stop_latch.Wait();
        std::deque<Work> work;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Checked before the queue is taken: work still queued at a stop is dropped, while a
            // batch already taken is finished first.
            if (stopping) {
                break;
            }
            // Takes everything at once because a binary semaphore does not count: three quick
            // releases may give one wake-up. A wake-up that finds the queue empty just goes back
            // to waiting.
            work.swap(queue);
        }
        for (const Work& w : work) {
            // Runs without the mutex, so listeners can go on queueing during a scan. The counter
            // rises only afterwards, which means a waiting test sees the reports already made.
            Handle(w);
            std::lock_guard<std::mutex> lock(mutex);
            if (w.kind == Work::Hotplug) {
                ++hotplug_handled;
            } else {
                ++audio_handled;
            }
            changed.notify_all();
        }
    }
    StopListeners();
    return 0;
}

// Failing to start a source is logged and does not stop the monitor: audio is still tried without
// hot-plug, and the other way round.
void LinuxDeviceMonitor::Impl::StartListeners() {
    FlfTrace trace(*logger, "register_listeners");
    Hotplug chosen = options.hotplug;
    if (chosen == Hotplug::Auto) {
        chosen = ChooseHotplug(options);
    }
    bool started = false;
    switch (chosen) {
        case Hotplug::Udev:
            started = StartUdev();
            if (!started) {
                logger->Error("%s: udev monitor failed, reading kernel uevents",
                              "register_listeners");
                std::string error;
                auto socket = zor::platform::UeventSocket::OpenKernel(error);
                // The null test has to come first, since StartKernel reads the socket's descriptor
                // without checking. StartUdev has released its own handles by now, so nothing is
                // left over from the first attempt.
                started = socket != nullptr && StartKernel(std::move(socket), Hotplug::Kernel);
            }
            break;
        case Hotplug::Kernel: {
            std::string error;
            auto socket = zor::platform::UeventSocket::OpenKernel(error);
            if (socket == nullptr) {
                logger->Error("%s: %s", "register_listeners", error.c_str());
            } else {
                started = StartKernel(std::move(socket), Hotplug::Kernel);
            }
            break;
        }
        case Hotplug::Socket:
            if (adopted != nullptr) {
                started = StartKernel(std::move(adopted), Hotplug::Socket);
            }
            break;
        // Auto was resolved above to Udev or Kernel and does not get here; it is listed so that
        // the switch names every enumerator.
        case Hotplug::Auto:
        case Hotplug::None:
            break;
    }
    // None is a choice and not a failure, so it is kept out of the error.
    if (!started && chosen != Hotplug::None) {
        logger->Error("%s: no hot-plug source; cameras and HIDs are not watched",
                      "register_listeners");
    } else {
        logger->Debug("%s: hot-plug source %s", "register_listeners", HotplugName(chosen));
    }
    if (options.pulse && !StartPulse()) {
        logger->Error("%s: no PulseAudio subscription; audio devices are not watched",
                      "register_listeners");
    }
}

void LinuxDeviceMonitor::Impl::StopListeners() {
    // The watcher goes first, because its callback reads uevents or udev_mon, which are released
    // right after.
    if (watcher != nullptr) {
        watcher->Stop();
        watcher.reset();
    }
    uevents.reset();
    if (udev_mon != nullptr) {
        udev_monitor_unref(udev_mon);
        udev_mon = nullptr;
    }
    if (udev_context != nullptr) {
        udev_unref(udev_context);
        udev_context = nullptr;
    }
    StopPulse();
}

bool LinuxDeviceMonitor::Impl::StartUdev() {
    udev_context = udev_new();
    if (udev_context == nullptr) {
        return false;
    }
    // The name "udev" selects events that udevd has already processed, when the device node and
    // its permissions are set up, rather than the raw kernel ones.
    udev_mon = udev_monitor_new_from_netlink(udev_context, "udev");
    // The order matters: a null monitor stops the chain before any call uses it, and libudev wants
    // the filters in place before receiving is enabled.
    if (udev_mon == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(udev_mon, "video4linux", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(udev_mon, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(udev_mon) < 0) {
        if (udev_mon != nullptr) {
            udev_monitor_unref(udev_mon);
            udev_mon = nullptr;
        }
        // Both handles are released and nulled on failure, so that the fallback starts clean and
        // StopListeners does not release them again.
        udev_unref(udev_context);
        udev_context = nullptr;
        return false;
    }
    watcher = std::make_unique<zor::platform::FdWatcher>(
        "DeviceMonitorIn", udev_monitor_get_fd(udev_mon), [this] { return OnUdevReadable(); });
    std::lock_guard<std::mutex> lock(mutex);
    active = Hotplug::Udev;
    return true;
}

bool LinuxDeviceMonitor::Impl::StartKernel(std::unique_ptr<zor::platform::UeventSocket> socket,
                                           Hotplug kind) {
    // Stored before the watcher is created, because the watcher's callback dereferences uevents.
    uevents = std::move(socket);
    watcher = std::make_unique<zor::platform::FdWatcher>("DeviceMonitorIn", uevents->Fd(),
                                                         [this] { return OnUeventReadable(); });
    std::lock_guard<std::mutex> lock(mutex);
    active = kind;
    return true;
}

// On the watcher thread.
bool LinuxDeviceMonitor::Impl::OnUeventReadable() {
    // Drains the socket in one turn. A refused message is counted and skipped, and reading goes on
    // with the next one.
    for (;;) {
        zor::platform::Uevent event;
        zor::platform::UeventError error;
        const auto result = uevents->Read(event, error);
        if (result == zor::platform::UeventSocket::ReadResult::Event) {
            OnHotplug(event.action, event.Subsystem());
        } else if (result == zor::platform::UeventSocket::ReadResult::Refused) {
            logger->Warn("%s: uevent refused: %s", "uevent_handler",
                         zor::platform::to_string(error));
            std::lock_guard<std::mutex> lock(mutex);
            // Refused messages never reach OnHotplug, so they are missing from hotplug_read and
            // have their own wait for tests.
            ++refused;
            changed.notify_all();
        } else {
            // WouldBlock ends this turn; a closed or failed socket ends the
            // watch.
            return result == zor::platform::UeventSocket::ReadResult::WouldBlock;
        }
    }
}

// On the watcher thread.
bool LinuxDeviceMonitor::Impl::OnUdevReadable() {
    udev_device* device = udev_monitor_receive_device(udev_mon);
    if (device == nullptr) {
        return true;  // refused by libudev (not from udevd) or nothing left
    }
    const char* action = udev_device_get_action(device);
    const char* subsystem = udev_device_get_subsystem(device);
    // libudev may return null for either string, and building a std::string from null is
    // undefined. The empty string that stands in makes OnHotplug treat the event as irrelevant.
    OnHotplug(action != nullptr ? action : "", subsystem != nullptr ? subsystem : "");
    // The action and subsystem strings belong to the device, so it is released only after
    // OnHotplug has used them.
    udev_device_unref(device);
    return true;
}

void LinuxDeviceMonitor::Impl::OnHotplug(const std::string& action, const std::string& subsystem) {
    const auto category = CategoryOfSubsystem(subsystem);
    // "add" on video4linux queues a camera rescan; "change" on hidraw or "add" on usb is only
    // counted.
    const bool relevant =
        category != ZvDevice::UNDEFINED && (action == "add" || action == "remove");
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++hotplug_read;
        if (!relevant) {
            // No work will follow for this event, so it counts as handled at once; otherwise a
            // test waiting for that many events would time out.
            ++hotplug_handled;
            changed.notify_all();
            return;
        }
        // Pushed directly instead of through Queue, which would lock the same non-recursive mutex
        // again. Doing it in one step with hotplug_read also keeps the handled count from
        // overtaking the read count.
        queue.push_back(Work{Work::Hotplug, category});
    }
    stop_latch.Unlock();
}

bool LinuxDeviceMonitor::Impl::StartPulse() {
    std::string error;
    pulse = zor::platform::PulseConnection::Acquire(error);
    if (pulse == nullptr) {
        logger->Error("%s: %s", "register_audio_prop_listeners", error.c_str());
        return false;
    }
    if (!subscription.Open(
            pulse,
            [this](zor::platform::PulseFacility facility, zor::platform::PulseEventType type,
                   std::uint32_t) { OnPulseEvent(facility, type); },
            error)) {
        logger->Error("%s: %s", "register_audio_prop_listeners", error.c_str());
        // A null pulse is also the sign by which the later default, port and source queries return
        // early.
        pulse.reset();
        return false;
    }
    return true;
}

void LinuxDeviceMonitor::Impl::StopPulse() {
    // Once Close returns the handler neither runs nor will run.
    subscription.Close();
    pulse.reset();
}

// On the PulseAudio main loop thread: queue only.
void LinuxDeviceMonitor::Impl::OnPulseEvent(zor::platform::PulseFacility facility,
                                            zor::platform::PulseEventType type) {
    using zor::platform::PulseEventType;
    using zor::platform::PulseFacility;
    Work work{Work::AudioList};
    if (facility == PulseFacility::Sink || facility == PulseFacility::Source) {
        if (type == PulseEventType::Change) {
            return;  // volumes, mutes, ports of a device already listed
        }
        work.kind = Work::AudioList;
    } else if (facility == PulseFacility::Server) {
        // The server facility covers changes of the default sink and source, which QueryDefaults
        // then compares by name.
        work.kind = Work::Server;
    } else if (facility == PulseFacility::Card && type == PulseEventType::Change) {
        // A card change may carry a jack's new port availability. Cards that appear or vanish are
        // ignored here, as their sinks and sources raise events of their own.
        work.kind = Work::Card;
    } else {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Counted before the work is queued, so the monitor thread cannot count it as handled
        // first.
        ++audio_read;
    }
    Queue(work);
}

// Runs on the monitor thread without the mutex held; the scans and server queries in here may take
// a while.
void LinuxDeviceMonitor::Impl::Handle(const Work& work) {
    switch (work.kind) {
        case Work::Hotplug:
            RescanAndReport({work.category});
            break;
        case Work::AudioList:
            logger->Info("%s: Audio device notification 'on arrive or remove' came",
                         "audio_notification_handler");
            RescanAndReport(
                {ZvDevice::AUDIO_CAPTURE, ZvDevice::AUDIO_RENDER, ZvDevice::HUMAN_INTERFACE});
            break;
        case Work::Server:
            QueryDefaults(true);
            break;
        case Work::Card: {
            if (builtin_output_uid.empty()) {
                break;
            }
            // A failed query comes back with found unset, which yields no reports, so
            // builtin_ports keeps its last good value.
            const PortState now = QueryPorts(builtin_output_uid);
            const auto reports =
                JackChangeReports(builtin_output_uid, builtin_ports, now,
                                  [this](std::uint32_t card) { return FindRelatedSource(card); });
            if (reports.empty()) {
                break;
            }
            builtin_ports = now;
            logger->Info("%s: Jack changed. Built-in device uid name: %s",
                         "audio_notification_handler", builtin_output_uid.c_str());
            for (const auto& report : reports) {
                HandleBuiltinPresence(report.category, report.uid);
            }
            // The output is always the first report, so a single entry means that no input was
            // found on the same card.
            if (reports.size() == 1) {
                logger->Info("%s: Related input audio device wasn't found.",
                             "on_builtin_device_changed");
            }
            break;
        }
    }
}

// Compares port availability only, position by position. Before {1, 2} and now {2, 1} reports the
// output and, if there is one, the input on the same card; equal lists or a failed query report
// nothing.
std::vector<LinuxDeviceMonitor::JackReport> LinuxDeviceMonitor::JackChangeReports(
    const std::string& builtinOutput, const JackPorts& before, const JackPorts& now,
    const std::function<std::string(std::uint32_t card)>& relatedInput) {
    std::vector<JackReport> reports;
    if (builtinOutput.empty() || !now.found || now.availability == before.availability) {
        return reports;
    }
    reports.push_back({ZvDevice::AUDIO_RENDER, builtinOutput});
    // Looked up only after a change is certain, since the lookup Handle passes in queries the
    // PulseAudio server.
    if (std::string input = relatedInput(now.card); !input.empty()) {
        reports.push_back({ZvDevice::AUDIO_CAPTURE, std::move(input)});
    }
    return reports;
}

// An event tells only which category may have changed, so the whole category is scanned again and
// HandlePresence works out the difference.
void LinuxDeviceMonitor::Impl::RescanAndReport(
    const std::vector<ZvDevice::DeviceCategory>& categories) {
    FlfTrace trace(*logger, "on_device_pnp");
    for (auto category : categories) {
        DeviceList fresh;
        DeviceMonitor::doScanDevices(owner->GetFinder(category), fresh);
        HandlePresence(category, std::move(fresh));
    }
}

// Works on lower-cased ids but reports each id as its device spells it. With A and B stored and b,
// C and c found, A is reported as removed, b counts as the known B, and C arrives once.
void LinuxDeviceMonitor::Impl::HandlePresence(ZvDevice::DeviceCategory category, DeviceList fresh) {
    SortList(fresh);
    auto& stored = device_map[MediaDeviceHelper::ToDeviceType(category)];
    const auto before = LoweredIds(stored);
    const auto after = LoweredIds(fresh);
    const char* name = ZvDeviceCategoryName(category);
    // Removals first, so a device replaced by another within one change is
    // never listed twice by the inventory.
    for (const auto& device : stored) {
        const std::string id = zor::base::toLower(device->GetUniqueId());
        if (after.count(id) == 0) {
            owner->onDeviceRemoveCompleted(category, device->GetUniqueId(), true);
            logger->Info("%s: %s device removed: %s", "handle_device_presence", name,
                         device->GetUniqueId().c_str());
        }
    }
    std::set<std::string> reported;
    for (const auto& device : fresh) {
        const std::string id = zor::base::toLower(device->GetUniqueId());
        // The insert succeeds only for the first device with an id, so a duplicate within one scan
        // does not arrive twice.
        if (before.count(id) == 0 && reported.insert(id).second) {
            owner->onDeviceArrival(category, device->GetUniqueId(), true);
            logger->Info("%s: %s device added: %s", "handle_device_presence", name,
                         device->GetUniqueId().c_str());
        }
    }
    if (before == after) {
        logger->Trace("%s: Latest device scan contains the same amount of %s devices as before.",
                      "handle_device_presence", name);
    }
    // Replaced even when the ids are equal, so the snapshot holds the newest device objects. It
    // has to come last, since the removal loop reads the old list.
    stored = std::move(fresh);
}

namespace {

// Passed to OnSinkInfo as its untyped data; the connection is there so that the callback can wake
// the waiting QueryPorts.
struct PortQuery {
    PortState state;
    zor::platform::PulseConnection* connection = nullptr;
};

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* out = static_cast<PortQuery*>(data);
    // PulseAudio calls back once with the sink and once more with eol set, positive at the end and
    // negative on an error. Only that last call signals.
    if (eol != 0 || info == nullptr) {
        out->connection->Signal();
        return;
    }
    out->state.found = true;
    out->state.card = info->card;
    out->state.availability.clear();
    for (std::uint32_t i = 0; i < info->n_ports && info->ports != nullptr; ++i) {
        // The -1 for a missing port entry keeps the positions aligned, so two lists are still
        // compared port by port.
        out->state.availability.push_back(info->ports[i] != nullptr ? info->ports[i]->available
                                                                    : -1);
    }
}

}  // namespace

void LinuxDeviceMonitor::Impl::QueryDefaults(bool report) {
    if (pulse == nullptr) {
        return;
    }
    zor::platform::PulseConnection::ServerInfo now;
    std::string error;
    if (!pulse->GetServerInfo(now, error)) {
        logger->Error("%s: Error on device changing. status: %s", "audio_notification_handler",
                      error.c_str());
        return;
    }
    // An empty name is not reported but is still stored below: a default going from "mic" to none
    // and back to "mic" is reported once, on its return.
    if (report && !now.defaultSource.empty() && now.defaultSource != default_source) {
        logger->Info("%s: Switching default input device uid name: %s",
                     "audio_notification_handler", now.defaultSource.c_str());
        owner->onDefaultDeviceChanged(ZvDevice::AUDIO_CAPTURE, now.defaultSource);
    }
    if (report && !now.defaultSink.empty() && now.defaultSink != default_sink) {
        logger->Info("%s: Switching default output device uid name: %s",
                     "audio_notification_handler", now.defaultSink.c_str());
        owner->onDefaultDeviceChanged(ZvDevice::AUDIO_RENDER, now.defaultSink);
    }
    default_sink = now.defaultSink;
    default_source = now.defaultSource;
}

// Port availability is not in the shared introspection; asked here directly.
PortState LinuxDeviceMonitor::Impl::QueryPorts(const std::string& sink) {
    PortQuery query;
    query.connection = pulse.get();
    if (pulse == nullptr) {
        return query.state;
    }
    // The context belongs to the main loop thread, so the lock is held for the request, the wait
    // and the error lookup alike.
    zor::platform::PulseConnection::Lock lock(*pulse);
    pa_operation* op =
        pa_context_get_sink_info_by_name(pulse->Context(), sink.c_str(), &OnSinkInfo, &query);
    if (op == nullptr || !lock.Await(op, std::chrono::seconds(5))) {
        logger->Error("%s: Error on jack connection. status: %d", "audio_notification_handler",
                      pa_context_errno(pulse->Context()));
        // Returns a fresh state instead of query.state, which the callback may already have filled
        // in part.
        return PortState{};
    }
    return query.state;
}

std::string LinuxDeviceMonitor::Impl::FindRelatedSource(std::uint32_t card) {
    // PA_INVALID_INDEX means the sink belongs to no card; without this test it would match every
    // source that has no card either.
    if (pulse == nullptr || card == PA_INVALID_INDEX) {
        return {};
    }
    std::vector<zor::platform::PulseDeviceDetails> sources;
    std::string error;
    if (!zor::platform::ListPulseDeviceDetails(*pulse, false, sources, error)) {
        return {};
    }
    for (const auto& source : sources) {
        // The monitor source of an output can sit on the same card but is no microphone. The first
        // real input wins.
        if (source.card == card && !source.IsMonitor()) {
            return source.name;
        }
    }
    return {};
}

// A jack change leaves the built-in device listed, so comparing scans would show nothing. The
// given id is therefore reported as removed and then as arrived, after the snapshot has been
// refreshed.
void LinuxDeviceMonitor::Impl::HandleBuiltinPresence(ZvDevice::DeviceCategory category,
                                                     const std::string& uid) {
    FlfTrace trace(*logger, "handle_builtin_device_presence");
    DeviceList fresh;
    DeviceMonitor::doScanDevices(owner->GetFinder(category), fresh);
    SortList(fresh);
    device_map[MediaDeviceHelper::ToDeviceType(category)] = std::move(fresh);
    owner->onDeviceRemoveCompleted(category, uid, false);
    owner->onDeviceArrival(category, uid, true);
}

LinuxDeviceMonitor::LinuxDeviceMonitor(zor::base::Dispatcher* dispatcher,
                                       const std::shared_ptr<ZvDeviceConfig>& config)
    : LinuxDeviceMonitor(dispatcher, config, Options{}) {}

LinuxDeviceMonitor::LinuxDeviceMonitor(zor::base::Dispatcher* dispatcher,
                                       const std::shared_ptr<ZvDeviceConfig>& config,
                                       Options options)
    : DeviceMonitor(dispatcher, config), impl(std::make_unique<Impl>(this, std::move(options))) {}

LinuxDeviceMonitor::~LinuxDeviceMonitor() {
    // impl is already null while the listeners are being stopped, and all of this happens before
    // the base class is destroyed.
    auto gone = std::move(impl);
    gone.reset();
}

// May be called from another thread; it only sets the flag and wakes Run, without waiting for it
// to return.
void LinuxDeviceMonitor::RequestStop() {
    impl->RequestStop();
}

int LinuxDeviceMonitor::Run() {
    return impl->Run();
}

LinuxDeviceMonitor::Hotplug LinuxDeviceMonitor::ChooseHotplug(const Options& options) {
    if (options.hotplug != Hotplug::Auto) {
        return options.hotplug;
    }
    struct stat info {};
    // The control path stands for a running udevd, without which a udev monitor would get no
    // events. If stat fails for whatever reason, kernel uevents are used.
    return ::stat(options.udevControlPath.c_str(), &info) == 0 ? Hotplug::Udev : Hotplug::Kernel;
}

// Can differ from what ChooseHotplug returns, because a failed udev start falls back to Kernel. It
// is None until a source has started.
LinuxDeviceMonitor::Hotplug LinuxDeviceMonitor::ActiveHotplug() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->active;
}

bool LinuxDeviceMonitor::WaitListeningForTest(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl->mutex);
    // Gives false if the timeout passes first. The flag is never cleared, so a later call returns
    // true at once.
    return impl->changed.wait_for(lock, timeout, [this] { return impl->listening; });
}

bool LinuxDeviceMonitor::WaitHotplugEventsForTest(std::uint64_t events,
                                                  std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl->mutex);
    return impl->changed.wait_for(lock, timeout, [&] {
        // The events argument is a total since the start, not a number of further events: after
        // three handled events, waiting for the next one means passing 4.
        return impl->hotplug_read >= events && impl->hotplug_handled >= events;
    });
}

bool LinuxDeviceMonitor::WaitAudioEventsForTest(std::uint64_t events,
                                                std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl->mutex);
    return impl->changed.wait_for(
        lock, timeout, [&] { return impl->audio_read >= events && impl->audio_handled >= events; });
}

void LinuxDeviceMonitor::AudioListChangedForTest() {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        // Does the same bookkeeping as OnPulseEvent, so WaitAudioEventsForTest counts this
        // simulated change like a real one.
        ++impl->audio_read;
    }
    impl->Queue(Impl::Work{Impl::Work::AudioList});
}

bool LinuxDeviceMonitor::WaitRefusedForTest(std::uint64_t count,
                                            std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl->mutex);
    return impl->changed.wait_for(lock, timeout, [&] { return impl->refused >= count; });
}

std::uint64_t LinuxDeviceMonitor::RefusedHotplugForTest() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->refused;
}

}  // namespace zor::medialib

std::unique_ptr<DeviceMonitor> CreateDeviceMonitor(zor::base::Dispatcher* dispatcher,
                                                   const std::shared_ptr<ZvDeviceConfig>& config) {
    return std::make_unique<zor::medialib::LinuxDeviceMonitor>(dispatcher, config);
}
