// Date built-ins as game code calls them. The expected date-times were
// worked out with Python's datetime and time modules under the same TZ rules;
// each test sets its own zone and locale and puts the old ones back.
#include "Files/Function/Function_Date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;

namespace {

constexpr const char* kUtc = "UTC0";
// A zone with summer time by rule, so no zone files are needed.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";
// Failed calls give the date-time of Unix second -1. Day 25569 is 1970-01-01 and half a second is
// added to each conversion, so this is 25569 - 0.5 / 86400.
constexpr double kFailed = 25568.99999421296;

// Holds one environment variable for the length of a test. The old value is copied when the object
// is made and put back when it goes, so a changed zone does not leak into other tests.
class EnvironmentValue {
public:
    explicit EnvironmentValue(const char* name) : m_name(name) {
        // The text is copied because a later setenv may change or free what getenv returned.
        if (const char* v = std::getenv(name)) m_old = v;
    }
    ~EnvironmentValue() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
        // The C library keeps the zone it worked out from TZ, so each change must be followed by
        // tzset to take effect.
        tzset();
    }
    void Set(const char* value) {
        setenv(m_name, value, 1);
        tzset();
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the fixture passes literals.
    const char* m_name;
    // Empty when the variable was not set at all, which the destructor must tell apart from a
    // variable set to an empty text.
    std::optional<std::string> m_old;
};

// Script text has no exponent form: large numbers are written out whole.
std::string Number(double d) {
    // The largest double has 309 digits before the point, so 400 characters are enough.
    char text[400];
    // From 17 digits before the point on, %.17g would switch to an exponent, so large values use
    // %.0f. For the rest, 17 significant digits bring back exactly the same double.
    std::snprintf(text, sizeof text, d >= 1e15 || d <= -1e15 ? "%.0f" : "%.17g", d);
    return text;
}

// Starts each test in UTC with the C locale; a test that needs another zone calls Zone itself. The
// saved settings are members, so they return to their old values when the fixture is destroyed.
class Dates : public ::testing::Test {
protected:
    void SetUp() override {
        m_locale.Set("C");
        Zone(kUtc);
    }
    void Zone(const char* zone) { m_zone.Set(zone); }
    // Runs the expression on both engines and demands the same double from them, so every table in
    // these tests covers both. The bytecode result is returned.
    double Eval(const std::string& expression) {
        const double a = h.Eval(expression, true).real();
        const double b = h.Eval(expression, false).real();
        EXPECT_EQ(a, b) << expression << ": the two engines differ";
        return a;
    }
    std::string Text(const std::string& expression) {
        const std::string a = h.Eval(expression, true).text();
        EXPECT_EQ(a, h.Eval(expression, false).text()) << expression;
        return a;
    }
    EnvironmentValue m_zone{"TZ"};
    EnvironmentValue m_locale{"LC_ALL"};
    ScriptHarness h{{InitDateFunctions}};
};

TEST_F(Dates, EpochAndSecondConversions) {
    EXPECT_EQ(DateTime_FromUnix(0), 25569.00000578704);
    EXPECT_EQ(DateTime_FromUnix(-1), kFailed);
    const int64_t seconds[] = {0, 1, 86399, 951782400, 1625414400, DATETIME_LAST_SECOND};
    // The half second that DateTime_FromUnix adds keeps the round trip exact: a small rounding
    // error in the day fraction cannot drop the value below its second before it is truncated.
    for (int64_t s : seconds) EXPECT_EQ(DateTime_ToUnix(DateTime_FromUnix(s)), s) << s;
    EXPECT_EQ(DateTime_ToUnix(kFailed), 0);  // -0.5 s truncates toward zero
}

// Fields beyond their range carry over into the next larger one. Hour 25, minute 61 and second -1
// on 2021-01-01 become 02:00:59 on January 2, and day 0 is the last day of the month before. A
// result before 1970 or after the year 3000 gives kFailed. A time alone is a plain fraction of a
// day without the added half second: 6 hours are 0.25.
TEST_F(Dates, CreatingFromUtcFieldsNormalisesAndKeepsToTheRange) {
    struct Case {
        const char* call;
        double expected;
    } cases[] = {
        {"date_create_datetime(2014, 2, 30, 0, 0, 0)", 41700.000005787035},  // March 2
        {"date_create_datetime(2013, 13, 1, 0, 0, 0)", 41640.000005787035},  // January 2014
        {"date_create_datetime(2012, 3, 0, 0, 0, 0)", 40968.000005787035},   // February 29
        {"date_create_datetime(2000, 2, 29, 23, 59, 59)", 36585.999994212965},
        {"date_create_datetime(1970, 1, 1, 0, 0, 0)", 25569.00000578704},
        {"date_create_datetime(3000, 12, 31, 23, 59, 59)", 402133.99999421294},
        {"date_create_datetime(2020.5, 6.9, 15.7, 10.99, 30.5, 59.9)", 43997.43818865741},  // year rounded, rest truncated
        {"date_create_datetime(2021, 1, 1, 25, 61, -1)", 44198.08402199074},
        {"date_create_datetime(1960, 5, 5, 0, 0, 0)", kFailed},
        {"date_create_datetime(-50, 1, 1, 0, 0, 0)", kFailed},
        {"date_create_datetime(3001, 1, 1, 0, 0, 0)", kFailed},
        {"date_create_datetime(100000000000000000000, 1, 1, 0, 0, 0)", kFailed},
        {"date_create_date(2014, 2, 30)", 41700.000005787035},
        {"date_create_date(1969, 12, 31)", kFailed},
        {"date_create_time(6, 0, 0)", 0.25},
        {"date_create_time(12, 30, 0.4)", 0.5208333333333334},
        {"date_time_of(date_create_time(18, 0, 0))", 0.75},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
}

// The fields are taken as local time and stored as UTC. In the spring gap 02:30 does not exist on
// the clock; it is read with the winter offset of five hours, which gives 07:30 UTC, the fraction
// .3125.
TEST_F(Dates, CreatingFromLocalFieldsFollowsTheZone) {
    Zone(kEastern);
    struct Case {
        const char* call;
        double expected;
    } cases[] = {
        {"date_create_datetime(2021, 7, 4, 12, 0, 0)", 44381.666672453706},   // summer time, 16:00 UTC
        {"date_create_datetime(2021, 1, 15, 12, 0, 0)", 44211.70833912037},   // winter time, 17:00 UTC
        {"date_create_datetime(2021, 3, 14, 2, 30, 0)", 44269.312505787035},  // inside the spring gap
        {"date_create_datetime(1970, 1, 1, 0, 0, 0)", 25569.20833912037},
        {"date_create_date(2024, 2, 29)", 45351.20833912037},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
    // East of UTC, local midnight of 1970-01-01 lies before the calendar's start.
    Zone("CET-1");
    // In this zone local midnight is 23:00 UTC on 1969-12-31 and fails, while 01:00 local is Unix
    // second 0 and is the first time accepted.
    EXPECT_EQ(Eval("date_create_datetime(1970, 1, 1, 0, 0, 0)"), kFailed);
    EXPECT_EQ(Eval("date_create_datetime(1970, 1, 1, 1, 0, 0)"), 25569.00000578704);
}

// The first case shows the shift: second 0 in UTC is 19:00 on 1969-12-31 in this zone. The week is
// the number of full weeks before the day, (365 - 1) / 7 = 52, and weekdays count from Sunday as
// 0. The hour of the year counts from 0: 364 * 24 + 19 = 8755. The year 2100 is no leap year, so
// March 1 is its day 60.
TEST_F(Dates, FieldsAreReadInLocalTime) {
    Zone(kEastern);
    struct Case {
        double datetime;
        double fields[15];
    } cases[] = {
        // year, month, week, day, hour, minute, second, weekday, day, hour, minute and second of the year,
        // days in the month, days in the year, leap year
        {25569.00000578704, {1969, 12, 52, 31, 19, 0, 0, 3, 365, 8755, 525300, 31518000, 31, 365, 0}},
        {36585.500005787035, {2000, 2, 8, 29, 7, 0, 0, 2, 60, 1423, 85380, 5122800, 29, 366, 1}},
        {45292.208327546294, {2023, 12, 52, 31, 23, 59, 59, 0, 365, 8759, 525599, 31535999, 31, 365, 0}},
        {73110.20833912038, {2100, 3, 8, 1, 0, 0, 0, 1, 60, 1416, 84960, 5097600, 31, 365, 0}},
        {402133.99999421294, {3000, 12, 52, 31, 18, 59, 59, 3, 365, 8754, 525299, 31517999, 31, 365, 0}},
        {44381.688026620366, {2021, 7, 26, 4, 12, 30, 45, 0, 185, 4428, 265710, 15942645, 31, 365, 0}},
        {41647.500005787035, {2014, 1, 1, 8, 7, 0, 0, 3, 8, 175, 10500, 630000, 31, 365, 0}},
    };
    // The order must match the columns of the table above, since both are read with the same
    // index.
    const char* const getters[15] = {
        "date_get_year",         "date_get_month",          "date_get_week",         "date_get_day",
        "date_get_hour",         "date_get_minute",         "date_get_second",       "date_get_weekday",
        "date_get_day_of_year",  "date_get_hour_of_year",   "date_get_minute_of_year", "date_get_second_of_year",
        "date_days_in_month",    "date_days_in_year",       "date_leap_year",
    };
    for (const Case& c : cases)
        for (int i = 0; i < 15; ++i) {
            const std::string call = std::string(getters[i]) + "(" + Number(c.datetime) + ")";
            EXPECT_EQ(Eval(call), c.fields[i]) << call;
        }
    // January 7 is still week 0 and January 1 is day 1.
    EXPECT_EQ(Eval("date_get_week(date_create_date(2014, 1, 7))"), 0);
    EXPECT_EQ(Eval("date_get_day_of_year(date_create_date(2014, 1, 1))"), 1);
}

// The calendar runs from day 25569 to the end of the year 3000, near 402134. Values on either side
// have no fields, so the getters give -1, which no real field can be.
TEST_F(Dates, ReadingOutsideTheCalendarGivesMinusOne) {
    for (const char* call : {"date_get_year(20000)", "date_get_day_of_year(500000)", "date_days_in_month(-3)",
                             "date_leap_year(100000000000000000000)"})
        EXPECT_EQ(Eval(call), -1) << call;
    // This one answers a yes or no question, so a date outside the calendar is simply not today
    // and gives 0.
    EXPECT_EQ(Eval("date_is_today(20000)"), 0);
}

// The amount is added to one field and the date is then normalised, so January 31 plus a month is
// February 31, which becomes March 3 in 2014. Days drop the fraction of the amount, so 1.9 is 1,
// but hours round it, so 1.5 and 2.5 both add 2. A start outside the calendar or a result beyond
// it gives kFailed.
TEST_F(Dates, IncrementsAddToUtcFields) {
    Zone(kEastern);  // no effect: the steps are taken in UTC
    struct Case {
        const char* routine;
        double start, amount, expected;
    } cases[] = {
        {"date_inc_month", 41670.979172453706, 1, 41701.979172453706},  // 2014-01-31 + 1 month: March 3
        {"date_inc_month", 40939.000005787035, 1, 40970.000005787035},  // 2012-01-31 + 1 month: March 2
        {"date_inc_month", 41670.979172453706, -13, 41274.979172453706},
        {"date_inc_year", 40968.250005787035, 1, 41334.250005787035},  // February 29 + 1 year: March 1
        {"date_inc_year", 40968.250005787035, 4, 42429.250005787035},
        {"date_inc_week", 41670.979172453706, 2, 41684.979172453706},
        {"date_inc_day", 41670.979172453706, 1.9, 41671.979172453706},   // truncated
        {"date_inc_day", 41670.979172453706, -1.9, 41669.979172453706},
        {"date_inc_hour", 41670.979172453706, 1.5, 41671.062505787035},  // rounded, halves to even
        {"date_inc_hour", 41670.979172453706, 2.5, 41671.062505787035},
        {"date_inc_minute", 41670.979172453706, -90, 41670.916672453706},
        {"date_inc_second", 40968.250005787035, 31622400, 41334.250005787035},
        {"date_inc_year", 41670.979172453706, 1000, kFailed},  // past the year 3000
        {"date_inc_second", 25569.00000578704, -1, kFailed},
        {"date_inc_day", 20000, 1, kFailed},                   // no fields to add to
        {"date_inc_month", 41670.979172453706, 1e20, kFailed},
    };
    for (const Case& c : cases) {
        const std::string call = std::string(c.routine) + "(" + Number(c.start) + ", " + Number(c.amount) + ")";
        EXPECT_EQ(Eval(call), c.expected) << call;
    }
}

// Nothing is carried over here, unlike in the create routines: a field out of range, a fraction or
// a text makes the answer 0. The range of the year is also wider, as the year 0 is valid although
// no date-time can be made from it. 1900 has no February 29 and 2000 has one, by the century rule.
TEST_F(Dates, ValidityNeedsWholeNumbersInTheCalendar) {
    struct Case {
        const char* call;
        double expected;
    } cases[] = {
        {"date_valid_date(2014, 2, 30)", 0},  {"date_valid_date(2012, 2, 29)", 1},
        {"date_valid_date(1900, 2, 29)", 0},  {"date_valid_date(2000, 2, 29)", 1},
        {"date_valid_date(2014, 4, 31)", 0},  {"date_valid_date(2014, 4, 30)", 1},
        {"date_valid_date(2014, 0, 1)", 0},   {"date_valid_date(2014, 13, 1)", 0},
        {"date_valid_date(2014, 1, 0)", 0},   {"date_valid_date(-1, 1, 1)", 0},
        {"date_valid_date(0, 1, 1)", 1},      {"date_valid_date(2014, 1.5, 1)", 0},
        {"date_valid_date(\"2014\", 1, 1)", 0}, {"date_valid_time(23, 59, 59)", 1},
        {"date_valid_time(23, 59, 59.5)", 0}, {"date_valid_time(24, 0, 0)", 0},
        {"date_valid_time(0, 60, 0)", 0},     {"date_valid_time(0, -1, 0)", 0},
        {"date_valid_time(0, 0, \"1\")", 0},  {"date_valid_datetime(2012, 2, 29, 23, 59, 59)", 1},
        {"date_valid_datetime(2013, 2, 29, 12, 0, 0)", 0}, {"date_valid_datetime(2012, 2, 29, 12, 0, 60)", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
}

// Spans ignore the order of their arguments and comparisons give the sign as -1, 0 or 1. A year
// counts as 365.25 days and a month as a twelfth of that, so 365.25 days are 12 months. The parts
// are split toward zero, so -1.5 gives -1 and -0.5, which add up to the value again.
TEST_F(Dates, SpansComparisonsAndParts) {
    struct Case {
        const char* call;
        double expected;
    } cases[] = {
        {"date_month_span(41000.25, 41365.5)", 12},  {"date_year_span(41365.5, 41000.25)", 1},
        {"date_week_span(10, 24)", 2},               {"date_day_span(10.5, 9)", 1.5},
        {"date_hour_span(1, 1.5)", 12},              {"date_minute_span(0, 0.5)", 720},
        {"date_second_span(1, 0)", 86400},           {"date_compare_datetime(2, 1)", 1},
        {"date_compare_datetime(1, 2)", -1},         {"date_compare_datetime(3, 3)", 0},
        {"date_compare_date(41000.9, 41000.1)", 0},  {"date_compare_date(41001.1, 41000.9)", 1},
        {"date_compare_time(41000.9, 41000.1)", 1},  {"date_compare_time(1.25, 7.75)", -1},
        {"date_date_of(41000.75)", 41000},           {"date_time_of(41000.75)", 0.75},
        {"date_date_of(-1.5)", -1},                  {"date_time_of(-1.5)", -0.5},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
}

// The same moment is written in two zones, so only the hour may change: 16:30 in UTC is 12:30 in
// summer time. The layout is that of the C locale chosen in SetUp, which pads the day with a
// space.
TEST_F(Dates, StringsUseTheLocalZoneAndTheLocale) {
    const std::string when = Number(44381.688026620366);  // 2021-07-04 16:30:45 UTC
    EXPECT_EQ(Text("date_datetime_string(" + when + ")"), "Sun Jul  4 16:30:45 2021");
    EXPECT_EQ(Text("date_date_string(" + when + ")"), "07/04/21");
    EXPECT_EQ(Text("date_time_string(" + when + ")"), "16:30:45");
    Zone(kEastern);
    EXPECT_EQ(Text("date_datetime_string(" + when + ")"), "Sun Jul  4 12:30:45 2021");
    EXPECT_EQ(Text("date_time_string(" + when + ")"), "12:30:45");
    // DateTime_ToUnix turns kFailed itself into second 0, so a whole day is taken off to get a
    // value clearly before the start of the calendar.
    EXPECT_EQ(Text("date_datetime_string(date_create_datetime(1960, 1, 1, 0, 0, 0) - 1)"), "invalid time");
    EXPECT_EQ(Text("date_date_string(25000)"), "invalid time");
}

TEST_F(Dates, NowIsOneValueInEveryFormAndIsToday) {
    // The clock is read before and after the script and converted by the same function, so the
    // values of the script must lie between the two.
    const double before = DateTime_FromUnix(int64_t(time(nullptr)));
    ASSERT_TRUE(h.Run("a = date_current_datetime(); b = date_current_date(); c = date_current_time();"
                      "today = date_is_today(a); yesterday = date_is_today(a - 1);"
                      "tomorrow = date_is_today(date_inc_day(a, 1));",
                      true));
    const double after = DateTime_FromUnix(int64_t(time(nullptr)));
    const double a = h.Var("a").real(), b = h.Var("b").real(), c = h.Var("c").real();
    EXPECT_GE(a, before);
    EXPECT_LE(c, after);
    // The three calls read the clock one after the other, so a tick may fall between them; one
    // second of difference is allowed.
    EXPECT_LE(b - a, 1.0 / 86400);
    EXPECT_LE(c - b, 1.0 / 86400);
    EXPECT_EQ(h.Var("today").real(), 1);
    EXPECT_EQ(h.Var("yesterday").real(), 0);
    EXPECT_EQ(h.Var("tomorrow").real(), 0);
}

}  // namespace
