// String checks shared by the screens.
#pragma once

#include <QString>

namespace orvo {

// True for an empty text or one of white space and line breaks only.
bool IsBlankString(const QString& text);
// True when the whole text is an e-mail address of the application's form
// (case-insensitive); an empty text is not.
bool IsValidEmailAddress(const QString& text);

}  // namespace orvo
