// Programs started detached: they get the standard streams alone, whatever
// this process holds without close-on-exec, and a program that cannot be
// executed is a failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <string>

#include "Core/Base/DetachedProcess.h"
#include "Descriptors.h"
#include "TestFiles.h"

namespace {

TEST(DetachedProcess, TheProgramInheritsOnlyTheStandardStreams) {
    zor::test::TempDir dir;
    const std::string listing = dir.Path("listing");
    const std::string program = dir.Write("lister", zor::test::DescriptorListingScript(listing));
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    EXPECT_TRUE(orvo::startDetachedProgram(QString::fromStdString(program), {}));
    ::close(inheritable);
    const std::string inherited = zor::test::WaitForListing(listing);
    ASSERT_FALSE(inherited.empty());
    EXPECT_TRUE(zor::test::InheritedBeyondStandardStreams(inherited).empty()) << inherited;
}

TEST(DetachedProcess, AProgramThatCannotBeExecutedFails) {
    zor::test::TempDir dir;
    const std::string text = dir.Write("not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(orvo::startDetachedProgram(QString::fromStdString(text), {}));
    EXPECT_FALSE(orvo::startDetachedProgram(QStringLiteral("velmora-no-such-program"), {}));
}

}  // namespace
