#include "zor/base/CPUInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "zor/platform/SystemPaths.h"

namespace {

using zor::platform::SystemPaths;
using zor::test::TempDir;

const char* const kFourThreadsTwoCores =
    "processor : 0\nphysical id : 0\ncore id : 0\n\nprocessor : 1\nphysical id : 0\ncore id : 1\n\n"
    "processor : 2\nphysical id : 0\ncore id : 0\n\nprocessor : 3\nphysical id : 0\ncore id : 1\n";

class CPUInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPUInfo::ResetForTest(SystemPaths{m_tree.Path("proc"), m_tree.Path("sys"), ""});
    }
    void TearDown() override { CPUInfo::ResetForTest(SystemPaths{}); }

    TempDir m_tree;
};

TEST_F(CPUInfoTest, CountsAreReadOnceAndCached) {
    m_tree.Write("proc/cpuinfo", kFourThreadsTwoCores);
    EXPECT_EQ(CPUInfo::GetNumberOfCPUCores(), 2u);
    EXPECT_EQ(CPUInfo::GetNumberOfLogicalCores(), 4u);
    m_tree.Write("proc/cpuinfo", "processor : 0\n");
    EXPECT_EQ(CPUInfo::GetNumberOfCPUCores(), 2u);
    EXPECT_EQ(CPUInfo::GetNumberOfLogicalCores(), 4u);
}

TEST_F(CPUInfoTest, FailedReadThrowsAndIsTriedAgain) {
    EXPECT_THROW(CPUInfo::GetNumberOfCPUCores(), std::runtime_error);
    EXPECT_THROW(CPUInfo::GetNumberOfLogicalCores(), std::runtime_error);
    m_tree.Write("proc/cpuinfo", kFourThreadsTwoCores);
    EXPECT_EQ(CPUInfo::GetNumberOfCPUCores(), 2u);
    EXPECT_EQ(CPUInfo::GetNumberOfLogicalCores(), 4u);
}

TEST_F(CPUInfoTest, ConcurrentFirstCallsAgree) {
    m_tree.Write("proc/cpuinfo", kFourThreadsTwoCores);
    std::vector<unsigned> physical(16), logical(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < physical.size(); ++i) {
        threads.emplace_back([&, i] {
            physical[i] = CPUInfo::GetNumberOfCPUCores();
            logical[i] = CPUInfo::GetNumberOfLogicalCores();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (std::size_t i = 0; i < physical.size(); ++i) {
        EXPECT_EQ(physical[i], 2u);
        EXPECT_EQ(logical[i], 4u);
    }
}

TEST(CPUInfoRealTest, RealMachineHasCores) {
    EXPECT_GE(CPUInfo::GetNumberOfCPUCores(), 1u);
    EXPECT_GE(CPUInfo::GetNumberOfLogicalCores(), CPUInfo::GetNumberOfCPUCores());
    CPUInfo::BindThreadToCore(0);
}

}  // namespace
