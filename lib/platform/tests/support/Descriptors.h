#pragma once

// What descriptors a process holds and hands on: this process's own, read
// from /proc/self/fd, and those a program it started found open, written
// down by a script that program is pointed at.

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zor::test {

// This process's open descriptors now.
std::set<int> OpenDescriptors();

// The descriptors open now and not in `before`, each as "N -> target".
std::vector<std::string> OpenedSince(const std::set<int>& before);

// The descriptors open now and not in `before`, each as "N -> target",
// that lack close-on-exec.
std::vector<std::string> OpenedWithoutCloseOnExec(const std::set<int>& before);

// A shell script that writes `ls -l /proc/self/fd` (what the program it runs
// as inherited) to `listing`, whole once it is there.
std::string DescriptorListingScript(const std::string& listing);

// What that script wrote, once it is there (real time: a program runs);
// empty when nothing came within `limit`.
std::string WaitForListing(const std::string& listing,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));

// The lines of such a listing that show a descriptor other than 0, 1 and 2
// (ls's own open directory left out). Empty for an empty listing.
std::vector<std::string> InheritedBeyondStandardStreams(const std::string& listing);

// Whether this process holds a TCP socket listening on `port` (IPv4 or
// IPv6).
bool HoldsTcpListener(std::uint16_t port);

// This process's descriptors of TCP sockets whose local port is `port`
// (IPv4 or IPv6): a listener and the connections it accepted. Other
// descriptors, which a sanitizer's runtime opens and closes on any thread
// at any time, do not count.
std::set<int> TcpDescriptorsOnPort(std::uint16_t port);

// How many of this process's descriptors are anonymous memory files
// ("/memfd:" targets, as PulseAudio's shared memory pools).
std::size_t MemoryFileCount();

}  // namespace zor::test
