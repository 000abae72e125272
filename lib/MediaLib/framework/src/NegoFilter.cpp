/*
 * Forwards each incoming packet to one of two outputs, chosen by an atomic flag that Enable may
 * flip while packets flow.
 */
#include "zor/medialib/NegoFilter.h"

#include "zor/log/Category.h"

namespace zor::medialib {

NegoFilter::NegoFilter()
    : category(zor::log::Category::GetInstance("medialib.negofilter")),
      input(this),
      output(this),
      nego_output(this) {
    AddPin(IN_PIN_NAME, &input);
    AddPin(OUT_PIN_NAME, &output);
    AddPin(NEGO_OUT_PIN_NAME, &nego_output);
}

NegoFilter::~NegoFilter() {
    // Pins are members, so they are detached before their own destructors run.
    RemovePin(&nego_output);
    RemovePin(&output);
    RemovePin(&input);
}

void NegoFilter::Enable(bool negotiate) {
    // The exchange reveals the old state, so just a real change is logged.
    if (negotiating.exchange(negotiate, std::memory_order_acq_rel) != negotiate) {
        category.Debug("%sabled", negotiate ? "en" : "dis");
    }
}

Error NegoFilter::on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                            const zor::net::ConnectionDesc& connection,
                            const std::shared_ptr<const CompressedMedia>& media) {
    // Read once per packet, so a packet goes to exactly one output.
    packet_output_pin& to = negotiating.load(std::memory_order_acquire) ? nego_output : output;
    return to.on_packet(packet, connection, media);
}

}  // namespace zor::medialib
