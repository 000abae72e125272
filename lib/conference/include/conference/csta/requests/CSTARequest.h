#pragma once

#include <string>

#include "conference/csta/requests/ReasonCodes.h"

namespace conference::csta::requests {

// Base of every CSTA request: a small value that writes its whole document on
// each ToString(). A request whose document cannot be written keeps the text
// it had (empty before the first build) and logs why.
class CSTARequest {
public:
    CSTARequest() = default;
    CSTARequest(const CSTARequest&) = delete;
    CSTARequest& operator=(const CSTARequest&) = delete;
    virtual ~CSTARequest();

    // Build(), then the document text.
    virtual std::string ToString();
    // Writes the document into the text; the base writes nothing.
    virtual void Build();

protected:
    std::string m_text;
};

}  // namespace conference::csta::requests
