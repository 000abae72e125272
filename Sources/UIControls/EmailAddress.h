// The e-mail address check shared by the screens.
#pragma once

#include <QString>

namespace orvo {

// True when the whole text is an e-mail address of the application's form
// (case-insensitive); an empty text is not.
bool IsValidEmailAddress(const QString& text);

}  // namespace orvo
