#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib::test {

// Top-level windows of known pixels and properties, made by a client of
// their own on `display`.
class X11TestWindows {
public:
    explicit X11TestWindows(const std::string& display);
    ~X11TestWindows();
    X11TestWindows(const X11TestWindows&) = delete;
    X11TestWindows& operator=(const X11TestWindows&) = delete;

    bool ok() const;
    // Depth 24 or 32 (ARGB); mapped and raised; 0 on failure.
    unsigned long Create(int depth, int x, int y, int w, int h, bool overrideRedirect = true);
    // Fills the window with pixel(x, y), 0xAARRGGBB (premultiplied for ARGB).
    void Paint(unsigned long window, int w, int h,
               const std::function<std::uint32_t(int, int)>& pixel);
    void SetCardinals(unsigned long window, const std::string& name,
                      const std::vector<std::uint32_t>& values);
    void SetAtoms(unsigned long window, const std::string& name,
                  const std::vector<std::string>& atoms);
    // Format 8 of `type` ("UTF8_STRING", "STRING"); the bytes as given.
    void SetText(unsigned long window, const std::string& name, const std::string& type,
                 const std::string& bytes);
    void Unmap(unsigned long window);
    void Destroy(unsigned long window);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace zor::medialib::test
