#pragma once

// A conference step that counts the calls of its Release.

namespace conference::test {

template <class Step>
class ReleaseCounting : public Step {
public:
    using Step::Step;
    void Release() override {
        ++releases;
        Step::Release();
    }
    int releases = 0;
};

}  // namespace conference::test
