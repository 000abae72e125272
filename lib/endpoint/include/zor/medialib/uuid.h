#pragma once

// RFC 4122 UUIDs: random (version 4), time-based (version 1) and name-based
// (versions 3 and 5, and a version 5 form hashed and laid out little-endian),
// their text form and their order.

#include <cstdint>
#include <functional>
#include <string>

#include "zor/base/Semaphore.h"

namespace zor::medialib::uuid {

// The integer fields are numbers in the machine's byte order; only the
// hashing steps and uuid2str fix a byte order.
struct uuid_t {
    std::uint32_t time_low;
    std::uint16_t time_mid;
    std::uint16_t time_hi_and_version;
    std::uint8_t clock_seq_hi_and_reserved;
    std::uint8_t clock_seq_low;
    std::uint8_t node[6];
};

struct uuid_node_t {
    std::uint8_t nodeID[6];
};

// Serialises the time-based generator and its saved state.
extern zor::base::MutexSemaphore lock;

// Random UUID from the strong random source.
void uuid_create_v4(uuid_t* uuid);

// Time-based UUID; returns 1. Throws std::runtime_error, creating nothing,
// when the lock cannot be taken.
int uuid_create(uuid_t* uuid);

// Name-based UUIDs as RFC 4122 section 4.3: the namespace hashed in network
// byte order, then the name; a negative length counts as 0.
void uuid_create_md5_from_name(uuid_t* uuid, const uuid_t& nsid, const void* name,
                               std::int32_t namelen);
void uuid_create_sha1_from_name(uuid_t* uuid, const uuid_t& nsid, const void* name,
                                std::int32_t namelen);
// Version 5 with the namespace hashed and the digest read in little-endian
// layout (the integer fields least significant byte first).
void uuid_create_sha1_from_name_little_endian(uuid_t* uuid, const uuid_t& nsid, const void* name,
                                              std::int32_t namelen);

// 36 upper-case hex digits in groups of 8-4-4-4-12.
std::string uuid2str(const uuid_t& uuid);

// Field by field as unsigned numbers: -1, 0 or 1.
int uuid_compare(const uuid_t* u1, const uuid_t* u2);

// The 16 bytes in network (RFC 4122) or little-endian layout, and back.
void uuid_to_bytes(const uuid_t& uuid, std::uint8_t out[16]);
void uuid_to_bytes_little_endian(const uuid_t& uuid, std::uint8_t out[16]);
uuid_t uuid_from_bytes(const std::uint8_t in[16]);
uuid_t uuid_from_bytes_little_endian(const std::uint8_t in[16]);

// Replaces the wall-clock reading of the time-based generator (100 ns
// intervals since 1582-10-15) and forgets the readings so far; an empty
// function restores the wall clock. For tests.
void set_system_time_source(std::function<std::uint64_t()> source);

}  // namespace zor::medialib::uuid

// Support functions of the time-based generator.
void get_ieee_node_identifier(zor::medialib::uuid::uuid_node_t* node);
void get_random_info(unsigned char seed[16]);
void get_system_time(std::uint64_t* uuid_time);
