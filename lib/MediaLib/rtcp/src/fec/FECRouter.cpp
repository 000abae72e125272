/*
 * Sends each incoming frame whole to one output pin. OnFrame looks for the first block flagged as
 * protection and uses its payload type to pick the mapped pin. A frame without such a block, or
 * with an unmapped type, goes out through the pin added first, after the bypass listener has seen
 * it. Media changes, starts and stops also go to that first pin, so the order of the add_pin calls
 * matters.
 */
#include "zor/medialib/FECRouter.h"

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

FECRouter::FECRouter(const std::string& name)
    : m_input(this),
      m_category(
          zor::log::Category::GetInstance(zor::log::Category::concat("medialib.fecrouter", name))) {
    this->name = name;
    Filter::AddPin(IN_PIN_NAME, &m_input);
}

FECRouter::~FECRouter() {
    // Filter was given plain pointers to these pins, so they are taken out before the objects
    // behind them are destroyed.
    for (const auto& output : m_outputs) {
        RemovePin(output.get());
    }
    m_outputs.clear();  // the outputs disconnect first
    RemovePin(&m_input);
}

void FECRouter::add_pin(const std::string& pinName) {
    auto output = std::make_shared<PutBufferOutputPin>(this);
    Filter::AddPin(pinName, output.get());
    m_outputs.push_back(std::move(output));
    m_category.Trace("added \"%s\" outpin", pinName.c_str());
}

void FECRouter::map_ptype_to_outpin(std::uint8_t payloadType, FecType type) {
    // Other types stay unmapped, so their frames take the bypass path.
    if (type != FecType::x_ulpfecuc) {
        return;
    }
    m_ptypes[payloadType] = kXulpFecPin;
    m_category.Debug("map ptype[%hhu] to \"%s\" outpin", payloadType, kXulpFecPin);
}

Error FECRouter::OnMediaChange(IMediaPin*, const Media& media) {
    return m_outputs.empty() ? Error::NotConnected : m_outputs.front()->OnMediaChange(media);
}

Error FECRouter::OnStart(IMediaPin*) {
    return m_outputs.empty() ? Error::NotConnected : m_outputs.front()->OnStart();
}

void FECRouter::OnStop(IMediaPin*) {
    if (!m_outputs.empty()) {
        m_outputs.front()->OnStop();
    }
}

// Needs at least one output pin, which OnFrame checks first. A null frame is forwarded without
// telling the listener.
Error FECRouter::Bypass(mem_block* frame) {
    if (m_bypass != nullptr && frame != nullptr) {
        m_bypass->OnBypassedFrame(frame);
    }
    return m_outputs.front()->OnFrame(frame);
}

Error FECRouter::OnFrame(IPutBufferPin*, mem_block* frame) {
    if (m_outputs.empty()) {
        return Error::NotConnected;
    }
    const mem_block* fec = frame;
    while (fec != nullptr && (fec->flags & MEMBLK_FLAG_PROTECTION) == 0) {
        fec = fec->next;
    }
    if (fec == nullptr) {
        return Bypass(frame);
    }
    const auto mapped = m_ptypes.find(fec->payload_type);
    if (mapped == m_ptypes.end()) {
        return Bypass(frame);
    }
    auto* pin = dynamic_cast<PutBufferOutputPin*>(find_pin(mapped->second));
    if (pin == nullptr) {
        return Bypass(frame);
    }
    m_category.Trace("fec ptype[%hhu]: send frame through \"%s\" outpin", fec->payload_type,
                     mapped->second.c_str());
    return pin->OnFrame(frame);
}

}  // namespace zor::medialib
