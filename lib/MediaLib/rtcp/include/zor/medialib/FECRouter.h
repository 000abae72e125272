#pragma once

#include "zor/medialib/FecType.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Told of each frame the router passes on by its default route, before it
// goes: FEC packets may belong to it that never arrived.
class FecBypassObserver {
public:
    virtual ~FecBypassObserver() = default;
    virtual void OnBypassedFrame(const mem_block* frame) = 0;
};

// Sends a received frame that holds FEC packets of a mapped payload type to
// that type's output ("x_ulp_fec"), every other frame to the first output
// added (the default route). Media changes, start and stop go to the first
// output only.
class FECRouter : public Filter, public IPutBufferPinOwner {
public:
    static constexpr const char* kXulpFecPin = "x_ulp_fec";

    explicit FECRouter(const std::string& name);
    ~FECRouter() override;

    const char* GetFilterName() const override { return "FECRouter"; }

    // Adds an output; at least one must exist before media arrives.
    void add_pin(const std::string& name);
    // Type x_ulpfecuc maps the payload type to "x_ulp_fec"; others are ignored.
    void map_ptype_to_outpin(std::uint8_t payloadType, FecType type);
    // Not owned; null for none. Set before frames flow.
    void set_bypass_observer(FecBypassObserver* observer) { m_bypass = observer; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* frame) override;

private:
    Error Bypass(mem_block* frame);

    PutBufferPin m_input;
    std::vector<std::shared_ptr<PutBufferOutputPin>> m_outputs;
    std::map<std::uint8_t, std::string> m_ptypes;
    FecBypassObserver* m_bypass = nullptr;
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
