/*
 * Translates BFCP primitive numbers between the wire and the internal enumeration, and turns
 * primitives, request statuses and parse errors into text. The two numberings differ from 15
 * upwards, so decoding and encoding must both use the numbering agreed for the connection.
 */
#include "bfcp/BfcpTypes.h"

namespace bfcp {

namespace {
// Indexed by the internal primitive value, so the order must follow the enumeration; entry 0 also
// answers for values out of range.
const char* const kPrimitiveNames[] = {"Unknown",
                                       "FLOOR-REQUEST",
                                       "FLOOR-RELEASE",
                                       "FLOOR-REQUEST-QUERY",
                                       "FLOOR-REQUEST-STATUS",
                                       "USER-QUERY",
                                       "USER-STATUS",
                                       "FLOOR-QUERY",
                                       "FLOOR-STATUS",
                                       "CHAIR-ACTION",
                                       "CHAIR-ACTION-ACK",
                                       "HELLO",
                                       "HELLO-ACK",
                                       "PRIMITIVE-ERROR",
                                       "FLOOR-REQUEST-STATUS-ACK",
                                       "ERROR-ACK",
                                       "FLOOR-STATUS-ACK",
                                       "GOODBYE",
                                       "GOODBYE-ACK"};
// Indexed by status; entry 0 answers for a status outside PENDING to REVOKED.
const char* const kStatusNames[] = {"",       "PENDING",   "ACCEPTED", "GRANTED",
                                    "DENIED", "CANCELLED", "RELEASED", "REVOKED"};
}  // namespace

int PrimitiveFromWire(int wire, BfcpNumbering numbering) {
    // Also bounds the result, so it can serve as an index into the name table.
    if (wire < 0 || wire > BFCP_GOODBYE_ACK) {
        return BFCP_PRIMITIVE_UNKNOWN;
    }
    // RFC 8855 has no number for ERROR-ACK, so the primitives after it sit one lower: wire 16 is
    // GOODBYE here, while unmapped it would be FLOOR-STATUS-ACK.
    if (numbering == BfcpNumbering::Rfc8855) {
        switch (wire) {
            case 15:
                return BFCP_FLOOR_STATUS_ACK;
            case 16:
                return BFCP_GOODBYE;
            case 17:
                return BFCP_GOODBYE_ACK;
            case 18:
                // The range check lets 18 through, but this numbering ends at 17.
                return BFCP_PRIMITIVE_UNKNOWN;
            default:
                break;
        }
    }
    return wire;
}

// Inverse of PrimitiveFromWire for primitives that the numbering has: GOODBYE becomes 16 under RFC
// 8855, and 16 reads back as GOODBYE. A result of -1 means there is no number to send.
int PrimitiveToWire(int primitive, BfcpNumbering numbering) {
    if (primitive < 0 || primitive > BFCP_GOODBYE_ACK) {
        return -1;
    }
    if (numbering == BfcpNumbering::Rfc8855) {
        switch (primitive) {
            case BFCP_ERROR_ACK:
                return -1;
            case BFCP_FLOOR_STATUS_ACK:
                return 15;
            case BFCP_GOODBYE:
                return 16;
            case BFCP_GOODBYE_ACK:
                return 17;
            default:
                break;
        }
    }
    return primitive;
}

const char* PrimitiveName(int primitive) {
    if (primitive < 0 || primitive > BFCP_GOODBYE_ACK) {
        return kPrimitiveNames[0];
    }
    return kPrimitiveNames[primitive];
}

const char* RequestStatusName(int status) {
    if (status < BFCP_STATUS_PENDING || status > BFCP_STATUS_REVOKED) {
        return kStatusNames[0];
    }
    return kStatusNames[status];
}

const char* BfcpException::DescriptionOf(ExceptionType type) {
    switch (type) {
        case END_OF_MESSAGE_IN_HEADER:
            return "End of message while parsing headers";
        case END_OF_MESSAGE_IN_BODY:
            return "End of message while parsing message body";
        case INVALID_PAYLOAD_LENGTH:
            return "Invalid value of payload length";
        case INVALID_ATTRIBUTE_LENGTH:
            return "Invalid value of attribute length";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "Unknown BFCP error";
}

}  // namespace bfcp
