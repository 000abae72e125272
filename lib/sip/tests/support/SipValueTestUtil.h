#pragma once

// Helpers of the value, URI and address tests: the kind of a parsing
// failure, printed text, and values read the way header lines read them.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

namespace zor::sip::test {

// Kind of the SipParsingException `f` throws, or -1 when it throws none.
inline int KindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SipParsingException& e) {
        return e.GetType();
    }
    return -1;
}

template <class T>
std::string Printed(const T& value) {
    SipStringPrinter printer;
    value.Print(printer);
    return printer.TakeText();
}

// A header value read with white-space skipping on; what is left of the
// line goes to `rest` when asked for.
template <class T>
T ScanHeaderValue(const std::string& text, std::string* rest = nullptr) {
    LineScanner scanner(text);
    scanner.m_bAutoSkipLWS = true;
    T value;
    value.Scan(scanner);
    if (rest) {
        *rest = scanner.GetRest().ToString();
    }
    return value;
}

// The same, the whole value consumed.
template <class T>
T ScanValue(const std::string& text) {
    std::string rest;
    T value = ScanHeaderValue<T>(text, &rest);
    if (!rest.empty()) {
        ADD_FAILURE() << "left over: " << rest;
    }
    return value;
}

}  // namespace zor::sip::test
