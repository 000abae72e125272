#pragma once

#include "zor/medialib/BasePIPVideoLayout.h"

namespace zor::medialib {

// The whole picture with the first inset over it.
class DiPIPVideoLayout final : public BasePIPVideoLayout {
public:
    DiPIPVideoLayout(unsigned width, unsigned height);

    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    DiPIPVideoLayout(const DiPIPVideoLayout&) = default;
};

}  // namespace zor::medialib
