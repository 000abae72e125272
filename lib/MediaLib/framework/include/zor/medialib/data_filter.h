#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Pins.h"

#include <cstddef>

namespace zor::medialib {

// A pass-through of datagrams: a DataPin input under IN_PIN_NAME and a
// DataOutputPin output under OUT_PIN_NAME. Filters that look at some
// datagrams and let the others through derive from it.
class data_filter
    : public filter_with_out_pin<filter_with_in_pin<DataPin, IDataPinOwner>, DataOutputPin> {
public:
    const char* GetFilterName() const override { return "data_filter"; }

    // Both hand the datagram on unchanged and return the output's result
    // (NotConnected without a peer).
    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override;
    Error OnData(void* data, std::size_t length, const zor::net::ConnectionDesc& connection);

    DataPin& input() { return in_pin; }
    DataOutputPin& output() { return out_pin; }
};

}  // namespace zor::medialib
