#include "zor/platform/PulseDeviceList.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>

namespace zor::platform {

namespace {

struct ListRequest {
    PulseConnection* connection = nullptr;
    std::vector<PulseDeviceInfo>* devices = nullptr;
    bool done = false;
};

std::string Property(pa_proplist* list, const char* key) {
    const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
    return value != nullptr ? value : "";
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* request = static_cast<ListRequest*>(userdata);
    if (eol != 0 || info == nullptr) {
        request->done = true;
        request->connection->Signal();
        return;
    }
    PulseDeviceInfo device;
    device.index = info->index;
    device.name = info->name != nullptr ? info->name : "";
    device.description = info->description != nullptr ? info->description : "";
    device.productId = Property(info->proplist, PA_PROP_DEVICE_PRODUCT_ID);
    device.rate = info->sample_spec.rate;
    device.channels = info->sample_spec.channels;
    request->devices->push_back(std::move(device));
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* request = static_cast<ListRequest*>(userdata);
    if (eol != 0 || info == nullptr) {
        request->done = true;
        request->connection->Signal();
        return;
    }
    PulseDeviceInfo device;
    device.index = info->index;
    device.name = info->name != nullptr ? info->name : "";
    device.description = info->description != nullptr ? info->description : "";
    device.productId = Property(info->proplist, PA_PROP_DEVICE_PRODUCT_ID);
    device.rate = info->sample_spec.rate;
    device.channels = info->sample_spec.channels;
    device.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    request->devices->push_back(std::move(device));
}

}  // namespace

bool ListPulseDevices(PulseConnection& connection, bool playback,
                      std::vector<PulseDeviceInfo>& devices, std::string& error,
                      std::chrono::milliseconds timeout) {
    devices.clear();
    PulseConnection::Lock lock(connection);
    if (connection.State() != PulseConnectionState::Ready) {
        error =
            connection.LastError().empty() ? "PulseAudio: not connected" : connection.LastError();
        return false;
    }
    ListRequest request{&connection, &devices};
    pa_operation* op =
        playback ? pa_context_get_sink_info_list(connection.Context(), &OnSink, &request)
                 : pa_context_get_source_info_list(connection.Context(), &OnSource, &request);
    if (op == nullptr) {
        error = PulseConnection::ErrorText(pa_context_errno(connection.Context()));
        return false;
    }
    if (!lock.Await(op, timeout) || !request.done) {
        error = "PulseAudio: device list timed out";
        devices.clear();
        return false;
    }
    return true;
}

}  // namespace zor::platform
