/*
 * Checks how the date and time types split, compare, write and read their texts. Comparison works
 * on the characters, whereas the calendar functions convert to and from seconds since 1970.
 * Writing produces UTC fields but reading takes the fields as local time, so the fixture pins the
 * process to a zone five hours behind UTC, which makes the difference visible as a constant.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/XmlDateTime.h"
#include "zor/webapi/xmlbeansxx/XmlDecimal.h"

namespace xmlbeansxx {
namespace {

// Runs the test in a fixed zone west of UTC without daylight saving time,
// so local and UTC readings differ by a known amount.
class XmlBeansDateTimeTest : public ::testing::Test {
protected:
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv below. The flag keeps an unset variable apart from an empty one.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (m_hadTz) {
            m_tz = tz;
        }
        // In POSIX notation the number counts hours west of UTC, so XST5 is UTC minus five; with
        // no second zone name there is no daylight saving. tzset makes the C library take up the
        // change.
        setenv("TZ", "XST5", 1);
        tzset();
    }
    // The environment belongs to the whole process, so without this later tests would run in the
    // changed zone.
    void TearDown() override {
        if (m_hadTz) {
            setenv("TZ", m_tz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // Local midnight here comes 18000 seconds after UTC midnight, so readings are larger by this
    // amount.
    static constexpr long kFiveHours = 5 * 3600;

private:
    bool m_hadTz = false;
    std::string m_tz;
};

// The text is cut at its first T, and neither part is validated. Trailing Z characters are dropped
// from the time, even two of them, but a numeric offset stays and so does a lower-case z: "xTyTz"
// gives "x" and "yTz".
TEST_F(XmlBeansDateTimeTest, DateAndTimeParts) {
    const struct {
        const char* text;
        const char* date;
        const char* time;
    } cases[] = {
        {"2020-05-01T10:00:00Z", "2020-05-01", "10:00:00"},
        {"2020-05-01T10:00:00+02:00", "2020-05-01", "10:00:00+02:00"},
        {"2020-05-01T10:00:00.5ZZ", "2020-05-01", "10:00:00.5"},
        {"T", "", ""},
        {"xTyTz", "x", "yTz"},
    };
    for (const auto& c : cases) {
        const XmlDateTime value{std::string(c.text)};
        EXPECT_EQ(value.datePart().getSimpleContent(), c.date) << c.text;
        EXPECT_EQ(value.timePart().getSimpleContent(), c.time) << c.text;
    }
    try {
        XmlDateTime(std::string("2020-05-01")).datePart();
        ADD_FAILURE();
    } catch (const XmlSimpleTypeException& e) {
        EXPECT_EQ(e.getMessage(), "Xml:T separator not found in dateTime in '2020-05-01'");
    }
    EXPECT_THROW(XmlDateTime(std::string("2020-05-01")).timePart(), XmlSimpleTypeException);
    // Comparing needs the two parts as well, so a missing T throws here too.
    EXPECT_THROW((void)(XmlDateTime(std::string("2020-05-01")) <
                        XmlDateTime(std::string("2020-05-01T00:00:00Z"))),
                 XmlSimpleTypeException);
}

TEST_F(XmlBeansDateTimeTest, OrderOfTexts) {
    const XmlDateTime late{std::string("2020-05-01T23:00:00Z")};
    const XmlDateTime early{std::string("2020-05-02T01:00:00Z")};
    // The date parts decide first: 2020-05-01 sorts before 2020-05-02 although 23:00 is later in
    // the day than 01:00.
    EXPECT_TRUE(late < early);
    EXPECT_TRUE(early > late);
    EXPECT_TRUE(late <= early);
    EXPECT_FALSE(late == early);
    EXPECT_TRUE(late == XmlDateTime(std::string("2020-05-01T23:00:00Z")));
    EXPECT_TRUE(XmlDateTime(std::string("2020-05-01T09:00:00Z")) <
                XmlDateTime(std::string("2020-05-01T10:00:00Z")));

    const XmlDate d9{std::string("2020-05-09")}, d10{std::string("2020-05-10")};
    EXPECT_TRUE(d9 < d10);
    // Unpadded fields sort as characters: at the sixth position '5' is greater than '0', so
    // 2020-5-9 is not less than 2020-05-10.
    EXPECT_FALSE(XmlDate(std::string("2020-5-9")) < d10);
    EXPECT_TRUE(d9 == XmlDate(std::string("2020-05-09")));
    EXPECT_FALSE(d9 < XmlDate(std::string("2020-05-09")));
    EXPECT_TRUE(d9 >= XmlDate(std::string("2020-05-09")));
    EXPECT_TRUE(d9 != d10);
    // A proper prefix comes first.
    EXPECT_TRUE(XmlDate(std::string("2020-05")) < d9);
    EXPECT_TRUE(XmlTime(std::string("09:59:59")) < XmlTime(std::string("10:00:00")));
    EXPECT_EQ(d9.daysFrom(d10).getIntValue(), -1);
    EXPECT_EQ(d10.daysFrom(d10).getIntValue(), -1);
}

// In this zone the local reading of 0 would be 19:00 on the previous day, so midnight in the
// results shows that UTC is used. Only the combined type appends a Z.
TEST_F(XmlBeansDateTimeTest, SettingWritesUtcFields) {
    XmlDateTime dateTime;
    XmlTime time;
    XmlDate date;
    dateTime.setCalendarValue(0);
    time.setCalendarValue(0);
    date.setCalendarValue(0);
    EXPECT_EQ(dateTime.getSimpleContent(), "1970-01-01T00:00:00Z");
    EXPECT_EQ(time.getSimpleContent(), "00:00:00");
    EXPECT_EQ(date.getSimpleContent(), "1970-01-01");
    // 3723 is 1 * 3600 + 2 * 60 + 3.
    time.setCalendarValue(3723);
    EXPECT_EQ(time.getSimpleContent(), "01:02:03");
    date.setCalendarValue(86400);
    EXPECT_EQ(date.getSimpleContent(), "1970-01-02");
    dateTime.setCalendarValue(1588329015);
    EXPECT_EQ(dateTime.getSimpleContent(), "2020-05-01T10:30:15Z");
    // Values before 1970 count backwards, one second giving the end of 1969.
    dateTime.setCalendarValue(-1);
    EXPECT_EQ(dateTime.getSimpleContent(), "1969-12-31T23:59:59Z");
    dateTime.setCalendarValue(253402300800);  // year 10000
    EXPECT_EQ(dateTime.getSimpleContent(), "10000-01-01T00:00:00Z");
}

TEST_F(XmlBeansDateTimeTest, ReadingTakesTheFieldsAsLocalTime) {
    // 2020-05-01 00:00 UTC is 1588291200; the zone is five hours behind.
    const struct {
        const char* text;
        long utc;
    } dates[] = {
        {"2020-05-01", 1588291200},
        {"2020-05-01Z", 1588291200},
        {"2020-05-01+09:00", 1588291200},
        {"2020-05", 1588291200 - 86400},  // a missing day counts as 0
        {"2020-13-01", 1609459200},       // the platform normalises month 13
        {" 2020- 05-01", 1588291200},
    };
    for (const auto& c : dates) {
        // A Z or an offset in the text does not alter the result: all three spellings of 1 May
        // give 1588291200 + 18000 = 1588309200.
        EXPECT_EQ(XmlDate(std::string(c.text)).getCalendarValue(), c.utc + kFiveHours) << c.text;
    }
    // The fraction .250 is dropped, leaving whole seconds.
    EXPECT_EQ(XmlDateTime(std::string("2020-05-01T10:30:15.250Z")).getCalendarValue(),
              1588329015 + kFiveHours);
    // Missing seconds count as 0, hence 15 less than above.
    EXPECT_EQ(XmlDateTime(std::string("2020-05-01T10:30")).getCalendarValue(),
              1588329000 + kFiveHours);
    // A time without a date is placed on 1 January 1970: 3723 + 18000 = 21723.
    EXPECT_EQ(XmlTime(std::string("01:02:03")).getCalendarValue(), 3723 + kFiveHours);
    // Round trip through the text in this zone.
    XmlDateTime dateTime;
    // Written as UTC and read as local time, the value comes back five hours larger; it would be
    // unchanged only in a zone equal to UTC.
    dateTime.setCalendarValue(1234567890);
    EXPECT_EQ(dateTime.getCalendarValue(), 1234567890 + kFiveHours);
}

TEST_F(XmlBeansDateTimeTest, PartialDatesHaveNoCalendarValue) {
    const struct {
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own call.
        void (*call)();
        const char* message;
    } cases[] = {
        {[] { XmlGYear().getCalendarValue(); }, "Not implemented:XmlGYear::getCalendarValue"},
        {[] { XmlGDay().setCalendarValue(0); }, "Not implemented:XmlGDay::setCalendarValue"},
        {[] { XmlGYearMonth().getCalendarValue(); },
         "Not implemented:XmlGYearMonth::getCalendarValue"},
        {[] { XmlGMonthDay().setCalendarValue(0); },
         "Not implemented:XmlGMonthDay::setCalendarValue"},
        {[] { XmlGMonth().getCalendarValue(); }, "Not implemented:XmlGMonth::getCalendarValue"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only if the call returned normally; the message tells which row it was.
            ADD_FAILURE() << c.message;
        } catch (const NotImplementedException& e) {
            EXPECT_EQ(e.getMessage(), c.message);
        }
    }
}

}  // namespace
}  // namespace xmlbeansxx
