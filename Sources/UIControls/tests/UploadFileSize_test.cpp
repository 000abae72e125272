/*
 * Checks the text made from a byte count, with the wording supplied by a catalog that lives as
 * long as the test.
 */
#include <gtest/gtest.h>

#include "ScopedCatalog.h"
#include "UIControls/UploadFileSize.h"

namespace {

TEST(FormatUploadFileSize, BytesUpTo999999AndDecimalMegabytesAbove) {
    const orvo::test::ScopedCatalog catalog({
        {"SupportSettings_UploadFilesFormat_Size_MegaBytes", "%1 MB"},
        {"SupportSettings_UploadFilesFormat_Size_Bytes", "%1 bytes"},
    });
    // Megabytes are rounded to two decimals and trailing zeros dropped: 1'004'999 is 1.004999 and
    // shows as 1, while 1'005'000 rounds up to 1.01.
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},         {999'999, "999999 bytes"},
        {1'000'000, "1 MB"},    {1'004'999, "1 MB"},
        {1'005'000, "1.01 MB"}, {1'100'000, "1.1 MB"},
        {1'234'567, "1.23 MB"}, {9'995'000, "10 MB"},
        {10'000'000, "10 MB"},  {10'500'000, "10.5 MB"},
        {123'450'000, "123.45 MB"},
        {1'500'000, "1.5 MB"},  {2'000'000, "2 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvo::FormatUploadFileSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

}  // namespace
