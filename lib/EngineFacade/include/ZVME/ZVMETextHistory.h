#pragma once

#include <cstdint>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// KDTextHistoryError: 0 saved; 1 the transcript could not be written (also
// after a retry in the default folder); 2 nothing to save or an unsupported
// document type.

// The transcript of one call's text, handed out with the save event.
class ZVMETextHistory : public virtual ZVMEObject {
public:
    // Writes it as a text file into the history folder and the result
    // (KDTextHistoryError) into `*result`; the code-0 error and nothing
    // written for a null pointer.
    virtual ZVMEErrorPtr save(std::int32_t* result) = 0;
};
