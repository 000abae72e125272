#include "zor/medialib/uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"

namespace {

namespace uuid = zor::medialib::uuid;
using zor::test::RunTool;
using zor::test::ShellQuote;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Parses the 8-4-4-4-12 text form.
uuid::uuid_t Parse(const std::string& text) {
    std::string hex;
    for (char c : text) {
        if (c != '-')
            hex += c;
    }
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return uuid::uuid_from_bytes(bytes);
}

const uuid::uuid_t kDnsNamespace = Parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const char kSipInstanceNamespace[] = "FCACFB03-8A73-46EF-91B1-E5EBEEABA4FE";

std::uint64_t Timestamp(const uuid::uuid_t& u) {
    return (std::uint64_t{u.time_hi_and_version & 0x0FFFu} << 48) |
           (std::uint64_t{u.time_mid} << 32) | u.time_low;
}

struct NameCase {
    const char* label;
    void (*create)(uuid::uuid_t*, const uuid::uuid_t&, const void*, std::int32_t);
    const char* expected;  // text form as written in RFC 9562 Appendix A
};

TEST(Uuid, NameBasedMatchesTheRfcExamples) {
    const NameCase cases[] = {
        {"md5", uuid::uuid_create_md5_from_name, "5df41881-3aed-3515-88a7-2f4a814cf09e"},
        {"sha1", uuid::uuid_create_sha1_from_name, "2ed6657d-e927-568b-95e1-2665a8aea6a2"},
    };
    const std::string name = "www.example.com";
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        uuid::uuid_t u{};
        c.create(&u, kDnsNamespace, name.data(), static_cast<std::int32_t>(name.size()));
        const std::string text = uuid::uuid2str(u);
        EXPECT_EQ(text, Upper(c.expected));
        const uuid::uuid_t parsed = Parse(c.expected);
        EXPECT_EQ(uuid::uuid_compare(&u, &parsed), 0);
    }
}

TEST(Uuid, TextFormAndOrder) {
    const uuid::uuid_t zero{};
    EXPECT_EQ(uuid::uuid2str(zero), "00000000-0000-0000-0000-000000000000");

    struct OrderCase {
        const char* a;
        const char* b;
        int expected;
    };
    const OrderCase cases[] = {
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000", 0},
        {"00000001-0000-0000-0000-000000000000", "00000000-ffff-ffff-ffff-ffffffffffff", 1},
        {"00000000-0001-0000-0000-000000000000", "00000000-0002-0000-0000-000000000000", -1},
        {"00000000-0000-8000-0000-000000000000", "00000000-0000-7fff-0000-000000000000", 1},
        {"00000000-0000-0000-8000-000000000000", "00000000-0000-0000-7f00-000000000000", 1},
        {"00000000-0000-0000-0001-000000000000", "00000000-0000-0000-00ff-000000000000", -1},
        {"00000000-0000-0000-0000-000000000080", "00000000-0000-0000-0000-00000000007f", 1},
        {"ffffffff-0000-0000-0000-000000000000", "7fffffff-0000-0000-0000-000000000000", 1},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const uuid::uuid_t a = Parse(c.a);
        const uuid::uuid_t b = Parse(c.b);
        EXPECT_EQ(uuid::uuid_compare(&a, &b), c.expected);
        EXPECT_EQ(uuid::uuid_compare(&b, &a), -c.expected);
        EXPECT_EQ(uuid::uuid2str(a), Upper(c.a));
    }
}

// python3's uuid module: the little-endian form as UUID(bytes_le=...) over
// the digest of the namespace's bytes_le, and uuid5 for the RFC form.
TEST(Uuid, LittleEndianSha1MatchesPython) {
    const uuid::uuid_t ns = Parse(kSipInstanceNamespace);
    const std::string epid = "0A1B2C3D4E5F";
    const std::string script =
        "import hashlib, uuid\n"
        "ns = uuid.UUID('" +
        std::string(kSipInstanceNamespace) +
        "')\n"
        "name = b'" +
        epid +
        "'\n"
        "le = uuid.UUID(bytes_le=hashlib.sha1(ns.bytes_le + name).digest()[:16], version=5)\n"
        "print(str(le).upper(), le.bytes_le.hex())\n"
        "print(str(uuid.uuid5(ns, name.decode())).upper())\n"
        "e = uuid.UUID(bytes_le=hashlib.sha1(ns.bytes_le).digest()[:16], version=5)\n"
        "print(str(e).upper())\n";
    const auto result = RunTool("python3 -c " + ShellQuote(script), 30);
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> words;
    {
        std::string word;
        for (char c : result.output) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
    }
    ASSERT_EQ(words.size(), 4u) << result.output;

    uuid::uuid_t le{};
    uuid::uuid_create_sha1_from_name_little_endian(&le, ns, epid.data(),
                                                   static_cast<std::int32_t>(epid.size()));
    std::uint8_t bytes[16];
    uuid::uuid_to_bytes_little_endian(le, bytes);
    EXPECT_EQ(uuid::uuid2str(le), words[0]);
    EXPECT_EQ(Hex(bytes, 16), words[1]);
    EXPECT_EQ(uuid::uuid2str(le)[14], '5');

    // Network byte order gives the RFC form, which differs.
    uuid::uuid_t network{};
    uuid::uuid_create_sha1_from_name(&network, ns, epid.data(),
                                     static_cast<std::int32_t>(epid.size()));
    EXPECT_EQ(uuid::uuid2str(network), words[2]);
    EXPECT_NE(uuid::uuid_compare(&le, &network), 0);

    // An empty name hashes the namespace alone.
    uuid::uuid_t empty{};
    uuid::uuid_create_sha1_from_name_little_endian(&empty, ns, epid.data(), 0);
    EXPECT_EQ(uuid::uuid2str(empty), words[3]);
    uuid::uuid_t negative{};
    uuid::uuid_create_sha1_from_name_little_endian(&negative, ns, epid.data(), -5);
    EXPECT_EQ(uuid::uuid_compare(&empty, &negative), 0);
}

TEST(Uuid, RandomAndTimeBasedCarryVersionAndVariant) {
    struct GenCase {
        const char* label;
        void (*create)(uuid::uuid_t*);
        char version;
    };
    const GenCase cases[] = {
        {"v4", [](uuid::uuid_t* u) { uuid::uuid_create_v4(u); }, '4'},
        {"v1", [](uuid::uuid_t* u) { EXPECT_EQ(uuid::uuid_create(u), 1); }, '1'},
    };
    for (const GenCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::set<std::string> seen;
        for (int i = 0; i < 2000; ++i) {
            uuid::uuid_t u{};
            c.create(&u);
            const std::string text = uuid::uuid2str(u);
            ASSERT_EQ(text.size(), 36u);
            EXPECT_EQ(text[14], c.version) << text;
            EXPECT_NE(std::strchr("89AB", text[19]), nullptr) << text;
            EXPECT_TRUE(seen.insert(text).second) << text;
        }
    }
    // One node identifier per process, with the multicast bit.
    uuid::uuid_t a{};
    uuid::uuid_t b{};
    uuid::uuid_create(&a);
    uuid::uuid_create(&b);
    EXPECT_EQ(std::memcmp(a.node, b.node, 6), 0);
    EXPECT_EQ(a.node[0] & 1, 1);
}

class UuidClock : public ::testing::Test {
protected:
    void TearDown() override { uuid::set_system_time_source({}); }
};

// A clock reading covers at most 1025 UUIDs; the next waits for the clock
// to move, and no timestamp repeats even when a burst overruns the next
// reading.
TEST_F(UuidClock, CountsWithinOneReadingThenWaits) {
    constexpr std::uint64_t kReading = 0x01D0000000000000ULL;
    std::uint64_t reads = 0;
    std::uint64_t now = kReading;
    // Stays still for 1025 UUIDs and three more reads, then moves by 10
    // (one microsecond).
    uuid::set_system_time_source([&] {
        ++reads;
        if (reads == 1025 + 3)
            now = kReading + 10;
        return now;
    });
    std::vector<std::uint64_t> stamps;
    for (int i = 0; i < 1026; ++i) {
        uuid::uuid_t u{};
        uuid::uuid_create(&u);
        stamps.push_back(Timestamp(u));
    }
    for (int i = 0; i <= 1024; ++i) {
        ASSERT_EQ(stamps[static_cast<std::size_t>(i)], kReading + static_cast<std::uint64_t>(i));
    }
    EXPECT_EQ(reads, 1025u + 3u);
    // The reading kReading + 10 with count 0 was already handed out.
    EXPECT_EQ(stamps[1025], kReading + 1025);
    EXPECT_EQ(std::set<std::uint64_t>(stamps.begin(), stamps.end()).size(), stamps.size());
}

TEST(Uuid, TimeBasedIsUniqueAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                uuid::uuid_t u{};
                uuid::uuid_create(&u);
                made[static_cast<std::size_t>(t)].push_back(uuid::uuid2str(u));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> all;
    for (const auto& list : made)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
