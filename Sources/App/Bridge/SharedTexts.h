// Texts shared by the application's alerts and windows, from the catalogs.
#pragma once

#include <QString>

namespace orvo {

// "Application_Title": the application's name, the title of every alert.
QString applicationTitleText();
// "WarningDialog_OK_Button_Text"
QString okButtonText();
// "WarningDialog_Feedback_Button_Text"
QString feedbackButtonText();
// "Warning_Caption_Text"
QString warningCaptionText();

}  // namespace orvo
