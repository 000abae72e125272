#pragma once

#include "zor/medialib/BasePIPVideoLayout.h"

namespace zor::medialib {

// The whole picture with the first and the second inset over it.
class TriPIPVideoLayout final : public BasePIPVideoLayout {
public:
    TriPIPVideoLayout(unsigned width, unsigned height);

    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    TriPIPVideoLayout(const TriPIPVideoLayout&) = default;
};

}  // namespace zor::medialib
