#include "zor/medialib/uuid.h"

#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "zor/base/Clock.h"
#include "zor/base/Random.h"

namespace zor::medialib::uuid {

zor::base::MutexSemaphore lock;

namespace {

// 100 ns intervals between 1582-10-15 00:00 and 1970-01-01 00:00.
constexpr std::uint64_t kGregorianOffset = 0x01B21DD213814000ULL;
constexpr std::uint16_t kUuidsPerTick = 1024;

// State of the time-based generator, under `lock`.
struct TimeState {
    bool started = false;
    std::uint64_t lastReading = 0;
    std::uint16_t thisTick = 0;
    // The last timestamp handed out, so none repeats when the count of one
    // reading reaches into the next reading.
    std::uint64_t lastTimestamp = 0;
    bool haveNode = false;
    uuid_node_t node{};
    std::function<std::uint64_t()> source;
};

TimeState& State() {
    static TimeState state;
    return state;
}

// Releases the lock however the caller leaves.
class LockHolder {
public:
    LockHolder() {
        if (!lock.Wait()) {
            throw std::runtime_error("uuid: cannot take the generator lock");
        }
    }
    ~LockHolder() { lock.Unlock(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
};

// The record hashed into the node identifier and the random seed.
struct RandomInfo {
    std::int64_t monotonic;
    pid_t pid;
    rusage usage;
    timeval now;
    char hostname[256];
};

void Digest(const EVP_MD* md, const void* first, std::size_t firstLength, const void* second,
            std::size_t secondLength, unsigned char out[EVP_MAX_MD_SIZE]) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned int written = 0;
    const bool ok = context != nullptr && EVP_DigestInit_ex(context, md, nullptr) == 1 &&
                    EVP_DigestUpdate(context, first, firstLength) == 1 &&
                    (secondLength == 0 || EVP_DigestUpdate(context, second, secondLength) == 1) &&
                    EVP_DigestFinal_ex(context, out, &written) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) {
        throw std::runtime_error("uuid: digest failed");
    }
}

void RandomInfoMd5(unsigned char out[EVP_MAX_MD_SIZE]) {
    RandomInfo info;
    std::memset(&info, 0, sizeof info);
    info.monotonic = zor::base::MonotonicNow().count();
    info.pid = getpid();
    getrusage(RUSAGE_SELF, &info.usage);
    gettimeofday(&info.now, nullptr);
    gethostname(info.hostname, sizeof info.hostname - 1);
    Digest(EVP_md5(), &info, sizeof info, nullptr, 0, out);
}

std::size_t NameLength(const void* name, std::int32_t namelen) {
    return name != nullptr && namelen > 0 ? static_cast<std::size_t>(namelen) : 0;
}

void SetVersionAndVariant(uuid_t& uuid, std::uint16_t version) {
    uuid.time_hi_and_version =
        static_cast<std::uint16_t>((uuid.time_hi_and_version & 0x0FFF) | (version << 12));
    uuid.clock_seq_hi_and_reserved =
        static_cast<std::uint8_t>((uuid.clock_seq_hi_and_reserved & 0x3F) | 0x80);
}

void FromName(uuid_t* uuid, const uuid_t& nsid, const void* name, std::int32_t namelen,
              const EVP_MD* md, std::uint16_t version) {
    std::uint8_t ns[16];
    uuid_to_bytes(nsid, ns);
    unsigned char digest[EVP_MAX_MD_SIZE];
    Digest(md, ns, sizeof ns, name, NameLength(name, namelen), digest);
    *uuid = uuid_from_bytes(digest);
    SetVersionAndVariant(*uuid, version);
}

std::uint64_t ReadClock(const TimeState& state) {
    if (state.source) {
        return state.source();
    }
    std::uint64_t now = 0;
    get_system_time(&now);
    return now;
}

}  // namespace

void uuid_to_bytes(const uuid_t& uuid, std::uint8_t out[16]) {
    out[0] = static_cast<std::uint8_t>(uuid.time_low >> 24);
    out[1] = static_cast<std::uint8_t>(uuid.time_low >> 16);
    out[2] = static_cast<std::uint8_t>(uuid.time_low >> 8);
    out[3] = static_cast<std::uint8_t>(uuid.time_low);
    out[4] = static_cast<std::uint8_t>(uuid.time_mid >> 8);
    out[5] = static_cast<std::uint8_t>(uuid.time_mid);
    out[6] = static_cast<std::uint8_t>(uuid.time_hi_and_version >> 8);
    out[7] = static_cast<std::uint8_t>(uuid.time_hi_and_version);
    out[8] = uuid.clock_seq_hi_and_reserved;
    out[9] = uuid.clock_seq_low;
    std::memcpy(out + 10, uuid.node, 6);
}

void uuid_to_bytes_little_endian(const uuid_t& uuid, std::uint8_t out[16]) {
    out[0] = static_cast<std::uint8_t>(uuid.time_low);
    out[1] = static_cast<std::uint8_t>(uuid.time_low >> 8);
    out[2] = static_cast<std::uint8_t>(uuid.time_low >> 16);
    out[3] = static_cast<std::uint8_t>(uuid.time_low >> 24);
    out[4] = static_cast<std::uint8_t>(uuid.time_mid);
    out[5] = static_cast<std::uint8_t>(uuid.time_mid >> 8);
    out[6] = static_cast<std::uint8_t>(uuid.time_hi_and_version);
    out[7] = static_cast<std::uint8_t>(uuid.time_hi_and_version >> 8);
    out[8] = uuid.clock_seq_hi_and_reserved;
    out[9] = uuid.clock_seq_low;
    std::memcpy(out + 10, uuid.node, 6);
}

uuid_t uuid_from_bytes(const std::uint8_t in[16]) {
    uuid_t uuid{};
    uuid.time_low = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                    (std::uint32_t{in[2]} << 8) | in[3];
    uuid.time_mid = static_cast<std::uint16_t>((in[4] << 8) | in[5]);
    uuid.time_hi_and_version = static_cast<std::uint16_t>((in[6] << 8) | in[7]);
    uuid.clock_seq_hi_and_reserved = in[8];
    uuid.clock_seq_low = in[9];
    std::memcpy(uuid.node, in + 10, 6);
    return uuid;
}

uuid_t uuid_from_bytes_little_endian(const std::uint8_t in[16]) {
    uuid_t uuid{};
    uuid.time_low = (std::uint32_t{in[3]} << 24) | (std::uint32_t{in[2]} << 16) |
                    (std::uint32_t{in[1]} << 8) | in[0];
    uuid.time_mid = static_cast<std::uint16_t>((in[5] << 8) | in[4]);
    uuid.time_hi_and_version = static_cast<std::uint16_t>((in[7] << 8) | in[6]);
    uuid.clock_seq_hi_and_reserved = in[8];
    uuid.clock_seq_low = in[9];
    std::memcpy(uuid.node, in + 10, 6);
    return uuid;
}

void uuid_create_v4(uuid_t* uuid) {
    std::uint8_t bytes[16];
    zor::base::Random::strong(bytes, sizeof bytes);
    std::memcpy(uuid, bytes, sizeof bytes);
    SetVersionAndVariant(*uuid, 4);
}

int uuid_create(uuid_t* uuid) {
    std::uint64_t timestamp = 0;
    std::uint16_t clockseq = 0;
    uuid_node_t node{};
    {
        LockHolder held;
        TimeState& state = State();
        for (;;) {
            const std::uint64_t reading = ReadClock(state);
            if (!state.started || reading != state.lastReading) {
                state.started = true;
                state.lastReading = reading;
                state.thisTick = 0;
                break;
            }
            if (state.thisTick < kUuidsPerTick) {
                ++state.thisTick;
                break;
            }
            // All of this reading's timestamps are used: wait for the clock.
        }
        timestamp = state.lastReading + state.thisTick;
        if (timestamp <= state.lastTimestamp) {
            timestamp = state.lastTimestamp + 1;
        }
        state.lastTimestamp = timestamp;
        if (!state.haveNode) {
            get_ieee_node_identifier(&state.node);
            state.haveNode = true;
        }
        node = state.node;
        clockseq = zor::base::Random::strong_16();
    }
    uuid->time_low = static_cast<std::uint32_t>(timestamp & 0xFFFFFFFF);
    uuid->time_mid = static_cast<std::uint16_t>((timestamp >> 32) & 0xFFFF);
    uuid->time_hi_and_version = static_cast<std::uint16_t>(((timestamp >> 48) & 0x0FFF) | 0x1000);
    uuid->clock_seq_hi_and_reserved = static_cast<std::uint8_t>(((clockseq & 0x3F00) >> 8) | 0x80);
    uuid->clock_seq_low = static_cast<std::uint8_t>(clockseq & 0xFF);
    std::memcpy(uuid->node, node.nodeID, 6);
    return 1;
}

void uuid_create_md5_from_name(uuid_t* uuid, const uuid_t& nsid, const void* name,
                               std::int32_t namelen) {
    FromName(uuid, nsid, name, namelen, EVP_md5(), 3);
}

void uuid_create_sha1_from_name(uuid_t* uuid, const uuid_t& nsid, const void* name,
                                std::int32_t namelen) {
    FromName(uuid, nsid, name, namelen, EVP_sha1(), 5);
}

void uuid_create_sha1_from_name_little_endian(uuid_t* uuid, const uuid_t& nsid, const void* name,
                                              std::int32_t namelen) {
    std::uint8_t ns[16];
    uuid_to_bytes_little_endian(nsid, ns);
    unsigned char digest[EVP_MAX_MD_SIZE];
    Digest(EVP_sha1(), ns, sizeof ns, name, NameLength(name, namelen), digest);
    *uuid = uuid_from_bytes_little_endian(digest);
    SetVersionAndVariant(*uuid, 5);
}

std::string uuid2str(const uuid_t& uuid) {
    char text[40];
    std::snprintf(text, sizeof text, "%8.8X-%4.4X-%4.4X-%2.2X%2.2X-%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X",
                  static_cast<unsigned>(uuid.time_low), static_cast<unsigned>(uuid.time_mid),
                  static_cast<unsigned>(uuid.time_hi_and_version),
                  static_cast<unsigned>(uuid.clock_seq_hi_and_reserved),
                  static_cast<unsigned>(uuid.clock_seq_low), static_cast<unsigned>(uuid.node[0]),
                  static_cast<unsigned>(uuid.node[1]), static_cast<unsigned>(uuid.node[2]),
                  static_cast<unsigned>(uuid.node[3]), static_cast<unsigned>(uuid.node[4]),
                  static_cast<unsigned>(uuid.node[5]));
    return text;
}

int uuid_compare(const uuid_t* u1, const uuid_t* u2) {
    auto order = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (int r = order(u1->time_low, u2->time_low))
        return r;
    if (int r = order(u1->time_mid, u2->time_mid))
        return r;
    if (int r = order(u1->time_hi_and_version, u2->time_hi_and_version))
        return r;
    if (int r = order(u1->clock_seq_hi_and_reserved, u2->clock_seq_hi_and_reserved))
        return r;
    if (int r = order(u1->clock_seq_low, u2->clock_seq_low))
        return r;
    for (int i = 0; i < 6; ++i) {
        if (int r = order(u1->node[i], u2->node[i]))
            return r;
    }
    return 0;
}

void set_system_time_source(std::function<std::uint64_t()> source) {
    LockHolder held;
    TimeState& state = State();
    state.source = std::move(source);
    state.started = false;
    state.lastTimestamp = 0;
}

}  // namespace zor::medialib::uuid

void get_ieee_node_identifier(zor::medialib::uuid::uuid_node_t* node) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    zor::medialib::uuid::RandomInfoMd5(digest);
    // The multicast bit marks a node identifier that is no network address.
    digest[0] |= 0x01;
    std::memcpy(node->nodeID, digest, sizeof node->nodeID);
}

void get_random_info(unsigned char seed[16]) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    zor::medialib::uuid::RandomInfoMd5(digest);
    std::memcpy(seed, digest, 16);
}

void get_system_time(std::uint64_t* uuid_time) {
    timeval now{};
    gettimeofday(&now, nullptr);
    *uuid_time = static_cast<std::uint64_t>(now.tv_sec) * 10000000ULL +
                 static_cast<std::uint64_t>(now.tv_usec) * 10ULL +
                 zor::medialib::uuid::kGregorianOffset;
}
