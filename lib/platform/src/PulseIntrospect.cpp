/*
 * Queries and changes PulseAudio sinks and sources, and passes on change events. Requests share
 * one pattern: take the connection's Lock, check Ready, start an operation with a request struct
 * on the stack, and let Lock::Await sleep until the callback has filled it. Subscriptions on the
 * same connection share one Hub, because a context has room for a single subscription callback.
 * The Hub hands each event to its handlers on the loop thread, under the main loop lock.
 */
#include "zor/platform/PulseIntrospect.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace zor::platform {

namespace {

// A missing list and a missing property both become an empty string; building a std::string from
// the null pointer would be undefined behaviour.
std::string Property(pa_proplist* list, const char* key) {
    const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
    return value != nullptr ? value : "";
}

std::string Text(const char* value) {
    return value != nullptr ? value : "";
}

// Sink and source records are unrelated libpulse types whose fields used here have the same names,
// hence a template. Everything is copied out, because libpulse keeps the record valid only during
// the callback.
template <class Info>
void FillCommon(const Info* info, PulseDeviceDetails& device) {
    device.index = info->index;
    device.name = Text(info->name);
    device.description = Text(info->description);
    if (info->active_port != nullptr) {
        device.activePortDescription = Text(info->active_port->description);
    }
    device.card = info->card;
    device.bus = Property(info->proplist, PA_PROP_DEVICE_BUS);
    device.formFactor = Property(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    device.sysfsPath = Property(info->proplist, "sysfs.path");
    device.productId = Property(info->proplist, PA_PROP_DEVICE_PRODUCT_ID);
    device.vendorId = Property(info->proplist, PA_PROP_DEVICE_VENDOR_ID);
    device.rate = info->sample_spec.rate;
    device.channels = info->sample_spec.channels;
    // Limits the count to the size of the values array, so the copy cannot read past its end.
    const unsigned channels = std::min<unsigned>(info->volume.channels, PA_CHANNELS_MAX);
    device.volumes.assign(info->volume.values, info->volume.values + channels);
    device.mute = info->mute != 0;
}

struct ListRequest {
    PulseConnection* connection = nullptr;
    std::vector<PulseDeviceDetails>* devices = nullptr;
    bool done = false;
};

// OnDevice picks between the two overloads by record type. Only this one sets playback; for a
// source it keeps its default.
void FillKind(const pa_sink_info* info, PulseDeviceDetails& device) {
    device.playback = true;
    device.decibelVolume = (info->flags & PA_SINK_DECIBEL_VOLUME) != 0;
}

void FillKind(const pa_source_info* info, PulseDeviceDetails& device) {
    // For a source that is not the monitor of a sink, libpulse puts PA_INVALID_INDEX here.
    device.monitorOf = info->monitor_of_sink;
    device.decibelVolume = (info->flags & PA_SOURCE_DECIBEL_VOLUME) != 0;
}

// The list callback of sinks and sources alike.
template <class Info>
void OnDevice(pa_context*, const Info* info, int eol, void* userdata) {
    auto* request = static_cast<ListRequest*>(userdata);
    // libpulse calls once per device and then once more with eol set, positive at the end of the
    // list and negative on an error such as an unknown name. Both count as done, so an unknown
    // name gives an empty list, which GetPulseDeviceDetails turns into its own message.
    if (eol != 0 || info == nullptr) {
        request->done = true;
        request->connection->Signal();
        return;
    }
    PulseDeviceDetails device;
    FillCommon(info, device);
    FillKind(info, device);
    request->devices->push_back(std::move(device));
}

// Call it with the main loop lock held. Otherwise the connection could fail between this check and
// the request that relies on it.
bool Ready(PulseConnection& connection, std::string& error) {
    if (connection.State() == PulseConnectionState::Ready) {
        return true;
    }
    error = connection.LastError().empty() ? "PulseAudio: not connected" : connection.LastError();
    return false;
}

// Every sink or source, or the one named `name` when it is not null.
bool QueryDevices(PulseConnection& connection, bool playback, const std::string* name,
                  std::vector<PulseDeviceDetails>& devices, std::string& error,
                  std::chrono::milliseconds timeout) {
    devices.clear();
    PulseConnection::Lock lock(connection);
    if (!Ready(connection, error)) {
        return false;
    }
    // The callback appends straight to the caller's vector through this request. Both must stay in
    // place until Await has returned, after which the callback no longer runs.
    ListRequest request{&connection, &devices};
    pa_context* context = connection.Context();
    pa_operation* op = nullptr;
    if (name != nullptr) {
        op = playback ? pa_context_get_sink_info_by_name(context, name->c_str(),
                                                         &OnDevice<pa_sink_info>, &request)
                      : pa_context_get_source_info_by_name(context, name->c_str(),
                                                           &OnDevice<pa_source_info>, &request);
    } else {
        op = playback
                 ? pa_context_get_sink_info_list(context, &OnDevice<pa_sink_info>, &request)
                 : pa_context_get_source_info_list(context, &OnDevice<pa_source_info>, &request);
    }
    if (op == nullptr) {
        error = PulseConnection::ErrorText(pa_context_errno(context));
        return false;
    }
    if (!lock.Await(op, timeout) || !request.done) {
        error = name != nullptr ? "PulseAudio: device query timed out"
                                : "PulseAudio: device list timed out";
        // Some devices may have arrived before the time ran out; a partial list must not pass for
        // a full one.
        devices.clear();
        return false;
    }
    return true;
}

// Two flags, because a refusal by the server and the lack of an answer lead to different error
// texts.
struct SuccessRequest {
    PulseConnection* connection = nullptr;
    bool answered = false;
    bool success = false;
};

void OnSuccess(pa_context*, int success, void* userdata) {
    auto* request = static_cast<SuccessRequest*>(userdata);
    request->answered = true;
    request->success = success != 0;
    request->connection->Signal();
}

// Second half of a request that answers only yes or no. The lock must be the one under which op
// was started, and request the struct given to its callback. A null op means that the request
// could not even be sent, and the context's error code says why.
bool AwaitSuccess(PulseConnection& connection, PulseConnection::Lock& lock, pa_operation* op,
                  SuccessRequest& request, std::string& error, std::chrono::milliseconds timeout) {
    if (op == nullptr) {
        error = PulseConnection::ErrorText(pa_context_errno(connection.Context()));
        return false;
    }
    if (!lock.Await(op, timeout) || !request.answered) {
        error = "PulseAudio: request timed out";
        return false;
    }
    if (!request.success) {
        error = PulseConnection::ErrorText(pa_context_errno(connection.Context()));
        return false;
    }
    return true;
}

}  // namespace

// The bus decides before the form factor: a "usb" device marked "internal" still counts as Usb.
// Empty strings, which stand for missing properties, match nothing and end as Other.
PulseTransport PulseTransportOf(const std::string& bus, const std::string& formFactor) {
    if (bus == "usb") {
        return PulseTransport::Usb;
    }
    if (bus == "bluetooth") {
        return PulseTransport::Bluetooth;
    }
    if (formFactor == "internal" || bus == "pci" || bus == "platform") {
        return PulseTransport::BuiltIn;
    }
    return PulseTransport::Other;
}

// The loudest channel stands for the device: volumes 40000 and 65536 give 65536. A device without
// channels gives 0.
std::uint32_t PulseDeviceDetails::MainVolume() const {
    return volumes.empty() ? 0 : *std::max_element(volumes.begin(), volumes.end());
}

// PA_VOLUME_NORM, 65536, is full volume, so 32768 gives 0.5. Amplified volumes come out above 1.
double PulseVolumeToScalar(std::uint32_t volume) {
    return static_cast<double>(volume) / PA_VOLUME_NORM;
}

std::uint32_t PulseScalarToVolume(double scalar) {
    // Written as a negation so that NaN, for which every comparison is false, also ends up muted.
    if (!(scalar > 0)) {
        return PA_VOLUME_MUTED;
    }
    // 0.5 becomes 32768. The upper limit is tested while the value is still a double, because
    // converting one that does not fit the integer type is undefined behaviour.
    const double v = std::round(scalar * PA_VOLUME_NORM);
    return v >= PA_VOLUME_MAX ? PA_VOLUME_MAX : static_cast<std::uint32_t>(v);
}

// Adding half of the divisor rounds to the nearest percent: 45000 is 68.66 percent, and (4500000 +
// 32768) / 65536 gives 69. The 64-bit product is needed because volumes above 42949672 times 100
// no longer fit into 32 bits.
long PulseVolumePercent(std::uint32_t volume) {
    return static_cast<long>((static_cast<std::uint64_t>(volume) * 100 + PA_VOLUME_NORM / 2) /
                             PA_VOLUME_NORM);
}

// Uses libpulse's own volume curve, on which PA_VOLUME_NORM is 0 dB. The decibel value is
// therefore not proportional to the scalar of PulseVolumeToScalar.
double PulseVolumeToDecibel(std::uint32_t volume) {
    return pa_sw_volume_to_dB(volume);
}

std::uint32_t PulseDecibelToVolume(double decibel) {
    return pa_sw_volume_from_dB(decibel);
}

bool ListPulseDeviceDetails(PulseConnection& connection, bool playback,
                            std::vector<PulseDeviceDetails>& devices, std::string& error,
                            std::chrono::milliseconds timeout) {
    return QueryDevices(connection, playback, nullptr, devices, error, timeout);
}

// device is written only on success. An empty name is turned down before anything is sent, and an
// empty answer means that no device has this name.
bool GetPulseDeviceDetails(PulseConnection& connection, bool playback, const std::string& name,
                           PulseDeviceDetails& device, std::string& error,
                           std::chrono::milliseconds timeout) {
    if (name.empty()) {
        error = "PulseAudio: no device name";
        return false;
    }
    std::vector<PulseDeviceDetails> devices;
    if (!QueryDevices(connection, playback, &name, devices, error, timeout)) {
        return false;
    }
    if (devices.empty()) {
        error = "PulseAudio: no such device: " + name;
        return false;
    }
    device = std::move(devices.front());
    return true;
}

// Reads the present channel volumes first, so that the balance between them survives. They are
// scaled until the loudest reaches the wanted volume: 65536 and 32768 set to 32768 become 32768
// and 16384. If all channels are at zero there is no ratio to keep, and each gets the wanted
// volume.
bool SetPulseDeviceVolume(PulseConnection& connection, bool playback, const std::string& name,
                          std::uint32_t volume, std::string& error,
                          std::chrono::milliseconds timeout) {
    PulseDeviceDetails device;
    if (!GetPulseDeviceDetails(connection, playback, name, device, error, timeout)) {
        return false;
    }
    pa_cvolume cv{};
    cv.channels =
        static_cast<std::uint8_t>(std::min<std::size_t>(device.volumes.size(), PA_CHANNELS_MAX));
    // Without channels there is nothing to scale, and libpulse does not accept such a volume as
    // valid.
    if (cv.channels == 0) {
        error = "PulseAudio: device without channels: " + name;
        return false;
    }
    std::copy(device.volumes.begin(), device.volumes.begin() + cv.channels, cv.values);
    if (volume > PA_VOLUME_MAX) {
        volume = PA_VOLUME_MAX;
    }
    pa_cvolume_scale(&cv, volume);
    // The query above took and released its own lock, so the connection may have failed since then
    // and has to be checked again.
    PulseConnection::Lock lock(connection);
    if (!Ready(connection, error)) {
        return false;
    }
    SuccessRequest request{&connection};
    pa_operation* op = playback
                           ? pa_context_set_sink_volume_by_name(connection.Context(), name.c_str(),
                                                                &cv, &OnSuccess, &request)
                           : pa_context_set_source_volume_by_name(
                                 connection.Context(), name.c_str(), &cv, &OnSuccess, &request);
    return AwaitSuccess(connection, lock, op, request, error, timeout);
}

// Mute is one flag for the whole device, so unlike the volume it needs no query beforehand.
bool SetPulseDeviceMute(PulseConnection& connection, bool playback, const std::string& name,
                        bool mute, std::string& error, std::chrono::milliseconds timeout) {
    PulseConnection::Lock lock(connection);
    if (!Ready(connection, error)) {
        return false;
    }
    SuccessRequest request{&connection};
    pa_operation* op = playback
                           ? pa_context_set_sink_mute_by_name(connection.Context(), name.c_str(),
                                                              mute, &OnSuccess, &request)
                           : pa_context_set_source_mute_by_name(connection.Context(), name.c_str(),
                                                                mute, &OnSuccess, &request);
    return AwaitSuccess(connection, lock, op, request, error, timeout);
}

// The fan-out of one context's subscription callback. Handlers are touched
// only under the main loop lock.
struct PulseSubscription::Hub {
    std::map<int, Handler> handlers;
    int nextId = 1;
    // Set once the server has confirmed the subscription; further users of this hub then only add
    // their handler.
    bool subscribed = false;

    static void OnEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                        void* userdata) {
        auto* hub = static_cast<Hub*>(userdata);
        PulseFacility facility = PulseFacility::Other;
        // The event type packs the kind of object and the kind of change into separate bits, so
        // each is masked out before it is compared.
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
            case PA_SUBSCRIPTION_EVENT_SINK:
                facility = PulseFacility::Sink;
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE:
                facility = PulseFacility::Source;
                break;
            case PA_SUBSCRIPTION_EVENT_CARD:
                facility = PulseFacility::Card;
                break;
            case PA_SUBSCRIPTION_EVENT_SERVER:
                facility = PulseFacility::Server;
                break;
            default:
                // Events of other facilities end here, so PulseFacility::Other does not reach a
                // handler.
                return;
        }
        PulseEventType event = PulseEventType::Change;
        switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
            case PA_SUBSCRIPTION_EVENT_NEW:
                event = PulseEventType::New;
                break;
            case PA_SUBSCRIPTION_EVENT_REMOVE:
                event = PulseEventType::Remove;
                break;
            default:
                break;
        }
        // A handler may close its own subscription: iterate over a snapshot
        // of ids and look each up again.
        std::vector<int> ids;
        ids.reserve(hub->handlers.size());
        for (auto& [id, handler] : hub->handlers) {
            ids.push_back(id);
        }
        for (int id : ids) {
            auto it = hub->handlers.find(id);
            if (it != hub->handlers.end()) {
                // The copy keeps the function alive while it runs, even if it erases its own map
                // entry by closing the subscription.
                Handler handler = it->second;
                handler(facility, event, index);
            }
        }
    }
};

namespace {

// Guards g_hubs only. The contents of a hub belong to the main loop lock.
std::mutex g_hubMutex;
// Pairs each connection with its hub. Both pointers are weak, so the list keeps neither alive; the
// hub is stored as void, and Open casts it back.
std::vector<std::pair<std::weak_ptr<PulseConnection>, std::weak_ptr<void>>> g_hubs;

}  // namespace

PulseSubscription::PulseSubscription() = default;

PulseSubscription::~PulseSubscription() {
    Close();
}

// Replaces a subscription this object already has. The members are set only at the very end, so
// after a failed Open the object is closed and Close has nothing to do.
bool PulseSubscription::Open(std::shared_ptr<PulseConnection> connection, Handler handler,
                             std::string& error, std::chrono::milliseconds timeout) {
    Close();
    if (!connection) {
        error = "PulseAudio: not connected";
        return false;
    }
    std::shared_ptr<Hub> hub;
    {
        std::lock_guard guard(g_hubMutex);
        // Drops pairs of which either side is gone, so that the list does not grow with every
        // connection ever used.
        g_hubs.erase(std::remove_if(g_hubs.begin(), g_hubs.end(),
                                    [](auto& entry) {
                                        return entry.first.expired() || entry.second.expired();
                                    }),
                     g_hubs.end());
        for (auto& [owner, held] : g_hubs) {
            if (owner.lock() == connection) {
                hub = std::static_pointer_cast<Hub>(held.lock());
            }
        }
        if (!hub) {
            hub = std::make_shared<Hub>();
            g_hubs.emplace_back(connection, hub);
        }
    }
    // g_hubMutex has been released by now. A handler that calls Open holds the main loop lock and
    // then wants g_hubMutex; taking the two in the opposite order here could block both threads
    // for good.
    PulseConnection::Lock lock(*connection);
    if (!Ready(*connection, error)) {
        return false;
    }
    // A handler on the loop thread can open another subscription on a hub already subscribed,
    // because no wait is needed then. A first subscription has to be opened from another thread,
    // since Await does not wait on the loop thread.
    if (!hub->subscribed) {
        pa_context_set_subscribe_callback(connection->Context(), &Hub::OnEvent, hub.get());
        SuccessRequest request{connection.get()};
        pa_operation* op =
            pa_context_subscribe(connection->Context(),
                                 static_cast<pa_subscription_mask_t>(
                                     PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                     PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER),
                                 &OnSuccess, &request);
        if (!AwaitSuccess(*connection, lock, op, request, error, timeout)) {
            return false;
        }
        hub->subscribed = true;
    }
    m_id = hub->nextId++;
    hub->handlers.emplace(m_id, std::move(handler));
    m_hub = std::move(hub);
    m_connection = std::move(connection);
    return true;
}

// Events are delivered under the main loop lock, so a Close from another thread first waits for a
// running handler, and this handler is not called after it returns. A second call finds no
// connection and does nothing.
void PulseSubscription::Close() {
    if (!m_connection) {
        return;
    }
    {
        PulseConnection::Lock lock(*m_connection);
        m_hub->handlers.erase(m_id);
        // A use count of 1 means that this object is the only owner. An Open under way on another
        // thread holds the hub too and may be about to add its handler, so the callback then stays
        // in place.
        if (m_hub->handlers.empty() && m_hub.use_count() == 1) {
            // Last user: the context must not call into the hub any more.
            if (m_connection->Context() != nullptr) {
                pa_context_set_subscribe_callback(m_connection->Context(), nullptr, nullptr);
            }
            m_hub->subscribed = false;
        }
    }
    // Done after the inner block, because dropping the last reference destroys the connection, and
    // the Lock must have let go of its main loop by then.
    m_hub.reset();
    m_connection.reset();
}

}  // namespace zor::platform
