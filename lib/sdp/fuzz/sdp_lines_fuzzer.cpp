// Reads any text as an SDP body with the line scanner, the value readers
// (c=, b=, t= with r=), the capability readers and the attribute matcher, as the session and media
// readers take lines. Nothing may crash or read outside the text; every value and attribute read
// prints back to text that reads to the same value, and the scanner never hands out a line that is
// not in the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpCapabilityAttributes.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpTransportType.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

using namespace zor::sip;

namespace {

constexpr std::size_t kMaxInput = 16 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <typename T>
std::string Printed(const T& value) {
    SipStringPrinter printer;
    value.Print(printer);
    return printer.GetText();
}

// Printing, reading the print and printing again gives the same text.
template <typename T>
void CheckRoundTrip(const T& value) {
    const std::string first = Printed(value);
    SdpScanner again(first);
    std::unique_ptr<T> read(T::Match(again));
    check(read != nullptr);
    check(Printed(*read) == first);
    check(again.GetRemaining() == 0);
}

// An attribute prints to one a= line that reads back as the same kind and
// prints the same again.
void CheckAttribute(const SdpAttribute& attribute) {
    const std::string first = Printed(attribute);
    if (first.empty()) {
        return;
    }
    SdpScanner again(first);
    std::unique_ptr<SdpAttribute> read(SdpAttribute::Match(again));
    check(read != nullptr);
    check(read->GetType() == attribute.GetType());
    check(Printed(*read) == first);
    check(again.GetRemaining() == 0);
}

// A capability attribute, read by its own Scan, prints to a line that the
// same Scan reads back to the same print (or prints nothing).
template <typename T>
bool TryCapability(SdpScanner& scanner) {
    std::unique_ptr<T> attribute(T::Scan(scanner));
    if (!attribute) {
        return scanner.IsConsumed() && scanner.GetLineType() == 'a';
    }
    const std::string first = Printed(*attribute);
    if (!first.empty()) {
        SdpScanner again(first);
        std::unique_ptr<T> read(T::Scan(again));
        check(read != nullptr);
        check(Printed(*read) == first);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    SdpScanner scanner(text);
    try {
        scanner.ScanLine('v', "0");
    } catch (const SipParsingException& e) {
        check(e.GetType() == SipParsingException::SdpEndOfMessage ||
              e.GetType() == SipParsingException::SdpUnexpectedLine);
    }
    for (int guard = 0; guard <= static_cast<int>(size); ++guard) {
        if (std::unique_ptr<SdpConnectionInfo> c{SdpConnectionInfo::Match(scanner)}) {
            CheckRoundTrip(*c);
            continue;
        }
        if (std::unique_ptr<SdpBandwidthInfo> b{SdpBandwidthInfo::Match(scanner)}) {
            CheckRoundTrip(*b);
            continue;
        }
        if (std::unique_ptr<SdpTime> t{SdpTime::Match(scanner)}) {
            CheckRoundTrip(*t);
            continue;
        }
        if (TryCapability<SdpCapabilitySupported>(scanner) ||
            TryCapability<SdpCapabilityRequired>(scanner) ||
            TryCapability<SdpTransportCapability>(scanner) ||
            TryCapability<SdpAttributeCapability>(scanner) ||
            TryCapability<SdpPotentialConfiguration>(scanner) ||
            TryCapability<SdpActualConfiguration>(scanner)) {
            continue;
        }
        if (std::unique_ptr<SdpAttribute> a{SdpAttribute::Match(scanner)}) {
            CheckAttribute(*a);
            continue;
        }
        if (scanner.MatchLine('m', "(\\w+) (\\d+) ([^ ]+) (.*)")) {
            const std::string proto = scanner.Capture(2);
            const SdpTransportType type = ParseSDPTransportString(proto);
            check(type == SDP_TRANSPORT_UNKNOWN || proto == ToString(type));
            continue;
        }
        if (scanner.IsConsumed() && scanner.GetLineType() == '?') {
            break;
        }
        // No reader wants it: take it whole, as an unknown line is skipped.
        const zor::base::SubString& value = scanner.GetValue();
        check(value.offset + value.length <= text.size());
        check(scanner.MatchLine(scanner.GetLineType()));
    }
    check(scanner.GetRemaining() == 0);
    SdpNumericString number(text.substr(0, 32));
    (void)number.GetNumericValue();
    return 0;
}
