#pragma once

#include "zor/base/NonCopyable.h"
#include "zor/medialib/Error.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Standard pin names.
extern const std::string IN_PIN_NAME;
extern const std::string OUT_PIN_NAME;
extern const std::string PUT_OUT_PIN_NAME;
extern const std::string NEGO_IN_PIN_NAME;
extern const std::string NEGO_OUT_PIN_NAME;
extern const std::string BROADCAST_IN_PIN_NAME;
extern const std::string BROADCAST_OUT_PIN_NAME;  // same text as BROADCAST_IN_PIN_NAME
extern const std::string IN_ENCODED_PIN_NAME;
extern const std::string OUT_ENCODED_PIN_NAME;
extern const std::string IN_DECODED_PIN_NAME;
extern const std::string OUT_DECODED_PIN_NAME;
extern const std::string STAT_PIN_NAME;

namespace zor::medialib {

class IPin;
class Profiler;

// One processing element with named pins. The registry does not own the
// pins; they are members of the filter.
class Filter : private zor::base::NonCopyable {
public:
    virtual ~Filter();

    // The class's name, such as "NegoFilter".
    virtual const char* GetFilterName() const = 0;
    virtual IPin* find_pin(const std::string& name);
    virtual std::string get_pin_name(const IPin* pin) const;

    IPin* AddPin(const std::string& name, IPin* pin, bool replace = false);
    IPin* RemovePin(const std::string& name);
    bool RemovePin(IPin* pin);
    // find_pin, throwing Error::NoSuchPin when there is none.
    IPin* get_pin(const std::string& name);

    // The filter's profiler; the process-wide one when none was set.
    std::shared_ptr<Profiler>& GetProfiler();
    void SetProfiler(std::shared_ptr<Profiler> p);

    // Instance name; replaces GetFilterName() in pin log texts when set.
    std::string name;

protected:
    Filter();

private:
    std::shared_ptr<Profiler> profiler;
    std::unique_ptr<std::vector<std::pair<std::string, IPin*>>> pins;
    IPin* in_pin = nullptr;
    IPin* out_pin = nullptr;
};

}  // namespace zor::medialib
