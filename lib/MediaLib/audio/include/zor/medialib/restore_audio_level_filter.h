#pragma once

#include "zor/medialib/Filter.h"

#include <memory>

namespace zor::medialib {

// Carries the level of raw audio blocks ("in" -> "out") over to the encoded
// blocks made from them ("in_encoded" -> "out_encoded"), matched by time:
// an encoded block takes the first raw record at or after its own time.
// The record queue keeps at most 2 s of raw blocks.
class restore_audio_level_filter : public Filter {
public:
    class impl;

    restore_audio_level_filter();
    ~restore_audio_level_filter() override;

    const char* GetFilterName() const override { return "restore_audio_level_filter"; }

private:
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::medialib
