/*
 * Turns a byte count into a localized size text using integer arithmetic, with "." as the decimal
 * point in any locale.
 */
#include "UIControls/UploadFileSize.h"

namespace orvo {

QString FormatUploadFileSize(quint64 bytes) {
    if (bytes > 999'999) {
        // Hundredths of a megabyte, rounded half up without floating point.
        const quint64 hundredths = (bytes + 5'000) / 10'000;
        QString number = QString::number(hundredths / 100);
        const quint64 fraction = hundredths % 100;
        if (fraction != 0) {
            number +=
                QLatin1Char('.') + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
            // 1,500,000 bytes become "1.50", then "1.5"; 1,050,000 stay "1.05". The fraction is
            // not zero, so trimming stops before the point.
            while (number.endsWith(QLatin1Char('0'))) {
                number.chop(1);
            }
        }
        //% "%1 MB"
        return qtTrId("SupportSettings_UploadFilesFormat_Size_MegaBytes").arg(number);
    }
    //% "%1 bytes"
    return qtTrId("SupportSettings_UploadFilesFormat_Size_Bytes").arg(bytes);
}

}  // namespace orvo
