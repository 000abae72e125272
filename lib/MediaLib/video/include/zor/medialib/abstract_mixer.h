#pragma once

namespace zor::medialib {

// Root of the mixers of a conference: owned through shared pointers.
class abstract_mixer {
public:
    virtual ~abstract_mixer() = default;
};

}  // namespace zor::medialib
