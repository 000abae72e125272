#include "XlogoWindows.h"

#include "PeerProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace zor::mediaengine::test {

XlogoWindows::XlogoWindows(std::string display) : m_display(std::move(display)) {}

XlogoWindows::~XlogoWindows() = default;

std::string XlogoWindows::Tool(const std::string& command) {
    auto r =
        zor::test::RunTool("env DISPLAY=" + zor::test::ShellQuote(m_display) + " " + command, 20);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    return r.output;
}

unsigned long XlogoWindows::Open(const std::string& title, const std::string& geometry) {
    m_windows.push_back(std::make_unique<zor::sip::test::PeerProcess>(
        std::vector<std::string>{"env", "DISPLAY=" + m_display, "xlogo", "-title", title,
                                 "-geometry", geometry},
        120, "", ""));
    const std::string out = Tool("xdotool search --sync --onlyvisible --name " +
                                 zor::test::ShellQuote("^" + title + "$"));
    const unsigned long id = std::strtoul(out.c_str(), nullptr, 10);
    EXPECT_NE(id, 0u) << out;
    return id;
}

}  // namespace zor::mediaengine::test
