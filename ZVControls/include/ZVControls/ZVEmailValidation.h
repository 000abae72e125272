// The three address checks of the text fields. Each pattern must match the
// whole text, with bounded backtracking (beyond the bound: no match); text
// over 255 characters is invalid without matching.
#pragma once

#include <QString>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

ZVCONTROLS_EXPORT bool isEmailAddressValid(const QString& text);
ZVCONTROLS_EXPORT bool isRegistrarAddressValid(const QString& text);
ZVCONTROLS_EXPORT bool isURIValid(const QString& text);

// The patterns, as the checks use them (also for their tests' oracles).
inline constexpr char kEmailAddressPattern[] =
    R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,63})";
inline constexpr char kRegistrarAddressPattern[] =
    R"(((sip:)*((([A-Za-z0-9.-]*\.)*[A-Za-z0-9.-]+\.[A-Za-z]{2,4}:*[0-9]{0,5})|)"
    R"(([0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:*[0-9]{0,5})))\b)";
inline constexpr char kURIPattern[] = R"((sip:)*[A-Za-z0-9.-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}\b)";

}  // namespace zvcontrols
