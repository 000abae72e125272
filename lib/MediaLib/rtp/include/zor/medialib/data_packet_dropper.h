#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/abstract_packet_dropper.h"

namespace zor::medialib {

// The outgoing loss simulator, last in a transmit chain: drops outgoing
// datagrams (RTP, and RTCP sharing the port) at random. Setting: the stream
// type's "Simulated...OutLossRate".
class data_packet_dropper : public filter_with_in_out_pins<DataPin, IDataPinOwner, DataOutputPin>,
                            public abstract_rtp_packet_dropper {
public:
    explicit data_packet_dropper(MediaStreamType type);

    const char* GetFilterName() const override { return name.c_str(); }
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override;
};

}  // namespace zor::medialib
