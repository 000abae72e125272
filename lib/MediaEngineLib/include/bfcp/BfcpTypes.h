#pragma once

#include <cstdint>

#include "zor/base/Exception.h"

namespace bfcp {

enum BfcpPrimitiveType : int {
    BFCP_PRIMITIVE_UNKNOWN = 0,
    BFCP_FLOOR_REQUEST = 1,
    BFCP_FLOOR_RELEASE = 2,
    BFCP_FLOOR_REQUEST_QUERY = 3,
    BFCP_FLOOR_REQUEST_STATUS = 4,
    BFCP_USER_QUERY = 5,
    BFCP_USER_STATUS = 6,
    BFCP_FLOOR_QUERY = 7,
    BFCP_FLOOR_STATUS = 8,
    BFCP_CHAIR_ACTION = 9,
    BFCP_CHAIR_ACTION_ACK = 10,
    BFCP_HELLO = 11,
    BFCP_HELLO_ACK = 12,
    BFCP_PRIMITIVE_ERROR = 13,
    BFCP_FLOOR_REQUEST_STATUS_ACK = 14,
    BFCP_ERROR_ACK = 15,
    BFCP_FLOOR_STATUS_ACK = 16,
    BFCP_GOODBYE = 17,
    BFCP_GOODBYE_ACK = 18,
};

enum BfcpAttributeType : int {
    BFCP_ATTR_UNKNOWN = 0,
    BFCP_BENEFICIARY_ID = 1,
    BFCP_FLOOR_ID = 2,
    BFCP_FLOOR_REQUEST_ID = 3,
    BFCP_PRIORITY = 4,
    BFCP_REQUEST_STATUS = 5,
    BFCP_ERROR_CODE = 6,
    BFCP_ERROR_INFO = 7,
    BFCP_PARTICIPANT_PROVIDED_INFO = 8,
    BFCP_STATUS_INFO = 9,
    BFCP_SUPPORTED_ATTRIBUTES = 10,
    BFCP_SUPPORTED_PRIMITIVES = 11,
    BFCP_USER_DISPLAY_NAME = 12,
    BFCP_USER_URI = 13,
    BFCP_BENEFICIARY_INFORMATION = 14,
    BFCP_FLOOR_REQUEST_INFORMATION = 15,
    BFCP_REQUESTED_BY_INFORMATION = 16,
    BFCP_FLOOR_REQUEST_STATUS_ATTR = 17,
    BFCP_OVERALL_REQUEST_STATUS = 18,
};

enum BfcpRequestStatus : int {
    BFCP_STATUS_PENDING = 1,
    BFCP_STATUS_ACCEPTED = 2,
    BFCP_STATUS_GRANTED = 3,
    BFCP_STATUS_DENIED = 4,
    BFCP_STATUS_CANCELLED = 5,
    BFCP_STATUS_RELEASED = 6,
    BFCP_STATUS_REVOKED = 7,
};

// How primitives 15 to 18 are numbered on the wire. Default: 15 ERROR-ACK,
// 16 FLOOR-STATUS-ACK, 17 GOODBYE, 18 GOODBYE-ACK. Rfc8855: 15
// FLOOR-STATUS-ACK, 16 GOODBYE, 17 GOODBYE-ACK; ERROR-ACK has no number.
// Messages always hold the default (logical) values.
enum class BfcpNumbering { Default = 0, Rfc8855 = 1 };

// Logical primitive of a wire value (0 for one the numbering does not know).
int PrimitiveFromWire(int wire, BfcpNumbering numbering);
// Wire value of a logical primitive (-1 for one the numbering cannot send).
int PrimitiveToWire(int primitive, BfcpNumbering numbering);

// Log names: "HELLO", ...; "Unknown" for anything outside 1-18.
const char* PrimitiveName(int primitive);
// "PENDING" ... "REVOKED"; an empty text outside 1-7.
const char* RequestStatusName(int status);

class BfcpException : public zor::base::ExceptionTemplate<BfcpException> {
public:
    enum ExceptionType : int {
        END_OF_MESSAGE_IN_HEADER = 0,
        END_OF_MESSAGE_IN_BODY = 1,
        INVALID_PAYLOAD_LENGTH = 2,
        INVALID_ATTRIBUTE_LENGTH = 3,
    };

    explicit BfcpException(ExceptionType type) : ExceptionTemplate(DescriptionOf(type), type) {}
    // `description` must outlive every copy (static text).
    BfcpException(const char* description, std::int64_t code)
        : ExceptionTemplate(description, code) {}

    static const char* DescriptionOf(ExceptionType type);
};

}  // namespace bfcp
