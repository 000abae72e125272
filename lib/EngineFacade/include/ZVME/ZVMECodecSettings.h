#pragma once

#include <optional>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The codecs the endpoint knows and those it offers. A list is one text of
// codec names joined by "," ("G722,PCMU"); the engine's lists are in the
// byte order of the names.
class ZVMECodecSettings : public virtual ZVMEObject {
public:
    virtual std::string availableAudioCodecs() const = 0;
    virtual std::string availableVideoCodecs() const = 0;
    // The offered codecs (every available one until a list was set).
    virtual std::string offeredAudioCodecs() const = 0;
    virtual std::string offeredVideoCodecs() const = 0;
    virtual bool offeredG729AnnexB() const = 0;
    // Offers exactly the named codecs of each given list (their order is not
    // kept); not given or "" leaves that medium as it is. Leading and
    // trailing "," are ignored. Both lists are checked before anything
    // changes: an unknown name (code 9, at its offset), an empty element
    // between two "," (code 2) or a list without a name (code 0) gives the
    // code -1 error. The code-0 error when the store could not be written
    // (the offered codecs of that medium then stay as they were).
    virtual ZVMEErrorPtr setOfferedCodecs(const std::optional<std::string>& audioCodecs,
                                          const std::optional<std::string>& videoCodecs) = 0;
    virtual ZVMEErrorPtr setOfferedG729AnnexB(bool offered) = 0;
};
