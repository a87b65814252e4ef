/*
 * Implements the script date routines on a date-time held as one double counted in days, with the
 * time of day as its fraction. Creation and the field getters turn that number into whole Unix
 * seconds and back through DateTime_ToUnix and DateTime_FromUnix, and work on local calendar
 * fields. Increments take the same path but in UTC, while spans and comparisons work on the raw
 * number with no zone at all. InitDateFunctions hands the routines to the runtime under their
 * script names.
 */
#include "Files/Function/Function_Date.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <locale.h>

#include "Files/Function/Function_Common.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
// February is held at 28; MonthLength and Date_IsValidDay each add the leap day themselves.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// What a date that cannot be made reads as: the seconds value -1.
const double kFailedDate = DateTime_FromUnix(-1);

// month0 runs from 0 to 11 and is not checked here. Callers pass tm_mon from a successful
// breakdown, or a month that Date_SecondOfYear has already bounded.
int MonthLength(int64_t year, int month0) {
    return month0 == 1 && Date_IsLeapYear(year) ? 29 : kMonthDays[month0];
}

// Both ends are inclusive. The most negative value that Trunc gives for NaN or overflow also fails
// here, so callers need no separate test for it.
bool InRange(int64_t seconds) { return seconds >= 0 && seconds <= DATETIME_LAST_SECOND; }

// Local and UTC breakdowns, refused outside the calendar's range. The zone is
// read again each time so a change of TZ is seen.
bool LocalFields(double datetime, tm* fields) {
    const int64_t seconds = DateTime_ToUnix(datetime);
    if (!InRange(seconds)) return false;
    // localtime_r, unlike mktime, is not required to look at TZ itself.
    tzset();
    const time_t t = time_t(seconds);
    return localtime_r(&t, fields) != nullptr;
}

bool UtcFields(double datetime, tm* fields) {
    const int64_t seconds = DateTime_ToUnix(datetime);
    if (!InRange(seconds)) return false;
    const time_t t = time_t(seconds);
    return gmtime_r(&t, fields) != nullptr;
}

// Normalises the record as the make-time functions do; -1 outside the range.
int64_t MakeLocal(tm* fields) {
    // -1 lets mktime work out whether daylight saving applies on that date. The zero left by an
    // empty record would mean standard time and move summer times by an hour.
    fields->tm_isdst = -1;
    const time_t t = mktime(fields);
    // mktime reports failure as -1, which is below the range anyway, so one test covers both
    // failure and dates before 1970.
    return InRange(int64_t(t)) ? int64_t(t) : -1;
}

// Like MakeLocal, but the fields are read as UTC, so no daylight saving flag has to be set.
int64_t MakeUtc(tm* fields) {
    const time_t t = timegm(fields);
    return InRange(int64_t(t)) ? int64_t(t) : -1;
}

// A calendar field from a wider number; false when it does not fit.
bool FitField(int64_t value, int* field) {
    // On false the field keeps its old value. INT64_MIN, the mark for a number that could not be
    // converted, is refused here too.
    if (value < INT_MIN || value > INT_MAX) return false;
    *field = int(value);
    return true;
}

// Truncation toward zero into the 64-bit range; NaN and overflow give the
// most negative value, which no field can hold.
int64_t Trunc(double d) { return Real_TruncToInt64(d); }
// Callers treat INT64_MIN from this as unusable, as they do with Trunc, and test for it before
// doing arithmetic on the result.
int64_t Round(double d) { return Real_RoundToInt64(d); }

// --- now and creation -------------------------------------------------------

void F_DateCurrentDatetime(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, DateTime_FromUnix(int64_t(time(nullptr))));
}

// Local fields in, normalised by the make-time function.
double MakeDate(int64_t year1900, int64_t month0, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    tm fields{};
    // Only the width is checked, not the calendar range: a month0 of 12 passes and mktime turns it
    // into January of the next year.
    if (!FitField(year1900, &fields.tm_year) || !FitField(month0, &fields.tm_mon) ||
        !FitField(day, &fields.tm_mday) || !FitField(hour, &fields.tm_hour) || !FitField(minute, &fields.tm_min) ||
        !FitField(second, &fields.tm_sec))
        return kFailedDate;
    // When MakeLocal gives -1 the result is the same number as kFailedDate, so both ways of
    // failing look alike to the script.
    return DateTime_FromUnix(MakeLocal(&fields));
}

// Only the year is rounded here, the other fields are cut toward zero: month 1.9 is January, while
// F_DateCreateDate rounds it to February.
void F_DateCreateDatetime(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    int64_t year = Round(Arg_Real(args, 0));
    // INT64_MIN is passed on unchanged because subtracting from it would overflow; FitField then
    // refuses it. The month below is guarded in the same way.
    year = year == INT64_MIN ? year : year - 1900;
    // Year 1850 becomes -50 and then 0. That still lies before 1970, so the date fails unless a
    // large month, day or time count carries it forward.
    if (year < 0 && year != INT64_MIN) year = 0;  // years before 1900 count as 1900
    const int64_t month = Trunc(Arg_Real(args, 1));
    Result_Real(result, MakeDate(year, month == INT64_MIN ? month : month - 1, Trunc(Arg_Real(args, 2)),
                                 Trunc(Arg_Real(args, 3)), Trunc(Arg_Real(args, 4)), Trunc(Arg_Real(args, 5))));
}

// Every argument is rounded and the time is local midnight. Years before 1900 are not raised to
// 1900 here; they go to mktime as negative tm_year values.
void F_DateCreateDate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int64_t year = Round(Arg_Real(args, 0));
    const int64_t month = Round(Arg_Real(args, 1));
    Result_Real(result, MakeDate(year == INT64_MIN ? year : year - 1900, month == INT64_MIN ? month : month - 1,
                                 Round(Arg_Real(args, 2)), 0, 0, 0));
}

// A time alone has no day to make a calendar date from; it is the time of
// day on day 0, so the time routines and date_time_of read it back.
void F_DateCreateTime(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Each part is rounded to a whole number before it is scaled. 6, 0, 0 gives 21600 seconds,
    // which is 0.25 of a day.
    const double seconds = double(Round(Arg_Real(args, 0))) * 3600.0 + double(Round(Arg_Real(args, 1))) * 60.0 +
                           double(Round(Arg_Real(args, 2)));
    Result_Real(result, seconds / kSecondsPerDay);
}

// --- validity ---------------------------------------------------------------

// Exactly the registered count, every argument a number without a fraction.
bool WholeNumbers(int32_t argc, const VMValue* args, int32_t count) {
    // The count is tested before any argument is read, so the loop stays within what was passed.
    if (argc != count) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!Arg_IsNumber(args, i)) return false;
        const double v = Arg_Real(args, i);
        // The finite test is needed for infinity, which equals its own truncation and would
        // otherwise count as whole.
        if (!std::isfinite(v) || v != std::trunc(v)) return false;
    }
    return true;
}

// The upper limits are 23, 59 and 59, so hour 24 and a leap second of 60 are refused.
bool ValidTime(double hour, double minute, double second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

void F_DateValidDatetime(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // WholeNumbers must come first, since the later tests rely on its check of count and type.
    // Date_IsValidDay takes day, month, year, the reverse of the script's order. Only the calendar
    // is judged, not whether a date-time can hold the result: year 1850 passes.
    Result_Bool(result, WholeNumbers(argc, args, 6) &&
                            Date_IsValidDay(Arg_Real(args, 2), Arg_Real(args, 1), Arg_Real(args, 0)) &&
                            ValidTime(Arg_Real(args, 3), Arg_Real(args, 4), Arg_Real(args, 5)));
}

void F_DateValidDate(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Bool(result, WholeNumbers(argc, args, 3) &&
                            Date_IsValidDay(Arg_Real(args, 2), Arg_Real(args, 1), Arg_Real(args, 0)));
}

void F_DateValidTime(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Bool(result, WholeNumbers(argc, args, 3) && ValidTime(Arg_Real(args, 0), Arg_Real(args, 1), Arg_Real(args, 2)));
}

// --- increments ---------------------------------------------------------------

enum class Field { Year, Month, Week, Day, Hour, Minute, Second };

// Adds to a UTC field and lets the UTC make-time function normalise, so a
// month step keeps the day of the month (January 31 + 1 month is March 2 or 3).
template <Field F>
void F_DateInc(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Stored first so that each early return below leaves the failure value. The arguments are
    // read after this, so result must not share storage with them.
    Result_Real(result, kFailedDate);
    tm fields{};
    if (!UtcFields(Arg_Real(args, 0), &fields)) return;
    // Days are cut toward zero and the other units rounded: 1.9 days adds 1, 1.9 hours adds 2.
    const int64_t amount = F == Field::Day ? Trunc(Arg_Real(args, 1)) : Round(Arg_Real(args, 1));
    // Keeping the amount within int means that neither the multiplication by 7 nor the sum below
    // can overflow 64 bits.
    if (amount == INT64_MIN || amount > INT_MAX || amount < INT_MIN) return;
    int* target = nullptr;
    int64_t step = amount;
    switch (F) {
        case Field::Year: target = &fields.tm_year; break;
        case Field::Month: target = &fields.tm_mon; break;
        // The comma makes both assignments part of this case. Two weeks become a step of 14 days.
        case Field::Week: target = &fields.tm_mday, step = amount * 7; break;
        case Field::Day: target = &fields.tm_mday; break;
        case Field::Hour: target = &fields.tm_hour; break;
        case Field::Minute: target = &fields.tm_min; break;
        case Field::Second: target = &fields.tm_sec; break;
    }
    // The field may leave its normal range: January 30 plus 14 days is stored as day 44, which
    // MakeUtc turns into February 13.
    if (!FitField(int64_t(*target) + step, target)) return;
    // As the fields are UTC, a day step is exactly 24 hours, so the local clock time can shift by
    // an hour across a daylight saving change.
    Result_Real(result, DateTime_FromUnix(MakeUtc(&fields)));
}

// --- field getters --------------------------------------------------------------

enum class Get { Year, Month, Week, Day, Hour, Minute, Second, Weekday, DayOfYear, HourOfYear, MinuteOfYear, SecondOfYear };

// A date-time outside the calendar has no fields: -1.
template <Get G>
void F_DateGet(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    tm f{};
    if (!LocalFields(Arg_Real(args, 0), &f)) {
        Result_Real(result, -1);
        return;
    }
    const int year = f.tm_year + 1900;
    double value = 0;
    switch (G) {
        case Get::Year: value = year; break;
        case Get::Month: value = f.tm_mon + 1; break;
        // Weeks count from 0 in blocks of seven days starting on January 1, whatever its weekday:
        // January 7 is in week 0, January 8 in week 1.
        case Get::Week: value = f.tm_yday / 7; break;
        case Get::Day: value = f.tm_mday; break;
        case Get::Hour: value = f.tm_hour; break;
        case Get::Minute: value = f.tm_min; break;
        case Get::Second: value = f.tm_sec; break;
        // 0 is Sunday and 6 is Saturday, as in the C time record.
        case Get::Weekday: value = f.tm_wday; break;
        case Get::DayOfYear:
            // The extra day makes the count start at 1: January 1 is passed as day 2, giving at
            // least 86400 seconds and so 1.
            value = double(Date_SecondOfYear(year, f.tm_mon + 1, f.tm_mday + 1, f.tm_hour, f.tm_min, f.tm_sec) / 86400);
            break;
        case Get::HourOfYear:
            // Unlike the day of the year this starts at 0, and the integer division drops the
            // unfinished hour: February 1 at 00:30 gives 744. It is counted from local clock
            // fields, so a daylight saving change adds or removes nothing.
            value = double(Date_SecondOfYear(year, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec) / 3600);
            break;
        case Get::MinuteOfYear:
            value = double(Date_SecondOfYear(year, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec) / 60);
            break;
        case Get::SecondOfYear:
            value = double(Date_SecondOfYear(year, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec));
            break;
    }
    Result_Real(result, value);
}

// --- spans and comparisons -------------------------------------------------------

template <int Numerator, int Denominator>
void F_DateSpan(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Evaluated from left to right, so the arithmetic stays in double; dividing the two integers
    // first would make 1 / 7 zero. The fraction is kept: 1.5 days with <24, 1> is 36 hours.
    Result_Real(result, std::fabs(Arg_Real(args, 0) - Arg_Real(args, 1)) * Numerator / Denominator);
}

// A year of 365.25 days.
void F_DateYearSpan(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, std::fabs(Arg_Real(args, 0) - Arg_Real(args, 1)) / 365.25);
}
void F_DateMonthSpan(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // A month is a twelfth of that year, 30.4375 days.
    Result_Real(result, std::fabs(Arg_Real(args, 0) - Arg_Real(args, 1)) * 12.0 / 365.25);
}

// The comparison is exact, with no tolerance, and NaN on either side gives 0.
double Compare(double a, double b) { return a > b ? 1 : (a < b ? -1 : 0); }
// The fraction keeps the sign of the number: -1.25 gives -0.25.
double TimeOf(double d) { return d - std::trunc(d); }

void F_DateCompareDatetime(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, Compare(Arg_Real(args, 0), Arg_Real(args, 1)));
}
void F_DateCompareDate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // The day is the whole part of the stored number, with no zone applied, so it can differ from
    // the local day that F_DateGet reports.
    Result_Real(result, Compare(std::trunc(Arg_Real(args, 0)), std::trunc(Arg_Real(args, 1))));
}
void F_DateCompareTime(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, Compare(TimeOf(Arg_Real(args, 0)), TimeOf(Arg_Real(args, 1))));
}
void F_DateDateOf(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, std::trunc(Arg_Real(args, 0)));
}
void F_DateTimeOf(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, TimeOf(Arg_Real(args, 0)));
}

// --- strings ----------------------------------------------------------------------

// Formats in the user's own locale without touching the process-wide one,
// which other code relies on staying "C".
template <char Conversion>
void F_DateString(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    tm fields{};
    if (!LocalFields(Arg_Real(args, 0), &fields)) {
        Result_String(result, "invalid time");
        return;
    }
    const char format[3] = {'%', Conversion, '\0'};
    char text[1024];
    // Only the time category is taken from the environment. This fails when the environment names
    // a locale that is not installed, hence the retry with "C".
    locale_t user = newlocale(LC_TIME_MASK, "", locale_t(0));
    if (user == locale_t(0)) user = newlocale(LC_TIME_MASK, "C", locale_t(0));
    // If no locale object could be made at all, the process-wide locale is used instead.
    size_t length = user != locale_t(0) ? strftime_l(text, sizeof text, format, &fields, user)
                                        : strftime(text, sizeof text, format, &fields);
    if (user != locale_t(0)) freelocale(user);
    // strftime returns 0 when the text does not fit and leaves the buffer undefined, so the
    // terminator at index 0 turns that case into an empty string.
    text[length < sizeof text ? length : 0] = '\0';
    Result_String(result, text);
}

// --- other calendar routines ---------------------------------------------------------

void F_DateDaysInMonth(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    tm f{};
    Result_Real(result, LocalFields(Arg_Real(args, 0), &f) ? MonthLength(f.tm_year + 1900, f.tm_mon) : -1);
}
void F_DateDaysInYear(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    tm f{};
    Result_Real(result, LocalFields(Arg_Real(args, 0), &f) ? (Date_IsLeapYear(f.tm_year + 1900) ? 366 : 365) : -1);
}
void F_DateLeapYear(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    tm f{};
    // Three answers are possible: 1, 0, or -1 when the date-time has no local fields.
    Result_Real(result, LocalFields(Arg_Real(args, 0), &f) ? (Date_IsLeapYear(f.tm_year + 1900) ? 1 : 0) : -1);
}
void F_DateIsToday(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    tm f{}, now{};
    // Compares local calendar days, not a 24-hour distance, so one minute before last midnight is
    // already not today.
    Result_Bool(result, LocalFields(Arg_Real(args, 0), &f) &&
                            LocalFields(DateTime_FromUnix(int64_t(time(nullptr))), &now) &&
                            f.tm_year == now.tm_year && f.tm_mon == now.tm_mon && f.tm_yday == now.tm_yday);
}

}  // namespace

// Half a second is added so that truncating on the way back gives the same
// second despite the rounding of the division.
double DateTime_FromUnix(int64_t seconds) { return (double(seconds) + 0.5) / kSecondsPerDay + DATETIME_UNIX_EPOCH; }

// One rule for every value: taking x * 86400 for values within 0.0001 of 1970
// would put the first 8.64 seconds of the epoch in the year 2040, so the
// dates DateTime_FromUnix makes there could not be read back.
int64_t DateTime_ToUnix(double datetime) { return Trunc((datetime - DATETIME_UNIX_EPOCH) * kSecondsPerDay); }

// Century years are leap only when divisible by 400: 2000 is, 1900 and 2100 are not.
bool Date_IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool Date_IsValidDay(double day, double month, double year) {
    // The tests are written as negated comparisons so that NaN, which fails every comparison, is
    // refused.
    if (!(year >= 0) || !(month >= 1 && month <= 12) || !(day >= 1)) return false;
    // Converting to int and indexing kMonthDays are only sound after the month check above.
    const int month0 = int(month) - 1;
    // A leap year by the whole-number rules, which fmod keeps exact for
    // every year a double holds without a fraction.
    const bool leap = (std::fmod(year, 4) == 0 && std::fmod(year, 100) != 0) || std::fmod(year, 400) == 0;
    return day <= (month0 == 1 && leap ? 29 : kMonthDays[month0]);
}

// The month counts from 1. The day is not checked, which F_DateGet relies on when it passes one
// day past the end of a month.
int64_t Date_SecondOfYear(int year, int month, int day, int hour, int minute, int second) {
    if (year < 0 || month < 1 || month > 12) return 0;
    // The 64-bit type carries through the whole expression below.
    int64_t days = 0;
    for (int m = 0; m < month - 1; ++m) days += MonthLength(year, m);
    // For March 1, 2024 at midnight the loop gives 31 + 29 = 60 days, and the result is 60 * 86400
    // = 5184000.
    return (((days + day - 1) * 24 + hour) * 60 + minute) * 60 + second;
}

void InitDateFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // The three date_current_ names share one routine, so each gives the full date and time. The
    // span entries give the units in a day as a ratio, and the string entries give the strftime
    // conversion letter.
    static const Entry kEntries[] = {
        {"date_current_datetime", F_DateCurrentDatetime, 0},
        {"date_current_date", F_DateCurrentDatetime, 0},
        {"date_current_time", F_DateCurrentDatetime, 0},
        {"date_create_datetime", F_DateCreateDatetime, 6},
        {"date_create_date", F_DateCreateDate, 3},
        {"date_create_time", F_DateCreateTime, 3},
        {"date_valid_datetime", F_DateValidDatetime, 6},
        {"date_valid_date", F_DateValidDate, 3},
        {"date_valid_time", F_DateValidTime, 3},
        {"date_inc_year", F_DateInc<Field::Year>, 2},
        {"date_inc_month", F_DateInc<Field::Month>, 2},
        {"date_inc_week", F_DateInc<Field::Week>, 2},
        {"date_inc_day", F_DateInc<Field::Day>, 2},
        {"date_inc_hour", F_DateInc<Field::Hour>, 2},
        {"date_inc_minute", F_DateInc<Field::Minute>, 2},
        {"date_inc_second", F_DateInc<Field::Second>, 2},
        {"date_get_year", F_DateGet<Get::Year>, 1},
        {"date_get_month", F_DateGet<Get::Month>, 1},
        {"date_get_week", F_DateGet<Get::Week>, 1},
        {"date_get_day", F_DateGet<Get::Day>, 1},
        {"date_get_hour", F_DateGet<Get::Hour>, 1},
        {"date_get_minute", F_DateGet<Get::Minute>, 1},
        {"date_get_second", F_DateGet<Get::Second>, 1},
        {"date_get_weekday", F_DateGet<Get::Weekday>, 1},
        {"date_get_day_of_year", F_DateGet<Get::DayOfYear>, 1},
        {"date_get_hour_of_year", F_DateGet<Get::HourOfYear>, 1},
        {"date_get_minute_of_year", F_DateGet<Get::MinuteOfYear>, 1},
        {"date_get_second_of_year", F_DateGet<Get::SecondOfYear>, 1},
        {"date_year_span", F_DateYearSpan, 2},
        {"date_month_span", F_DateMonthSpan, 2},
        {"date_week_span", F_DateSpan<1, 7>, 2},
        {"date_day_span", F_DateSpan<1, 1>, 2},
        {"date_hour_span", F_DateSpan<24, 1>, 2},
        {"date_minute_span", F_DateSpan<1440, 1>, 2},
        {"date_second_span", F_DateSpan<86400, 1>, 2},
        {"date_compare_datetime", F_DateCompareDatetime, 2},
        {"date_compare_date", F_DateCompareDate, 2},
        {"date_compare_time", F_DateCompareTime, 2},
        {"date_date_of", F_DateDateOf, 1},
        {"date_time_of", F_DateTimeOf, 1},
        {"date_datetime_string", F_DateString<'c'>, 1},
        {"date_date_string", F_DateString<'x'>, 1},
        {"date_time_string", F_DateString<'X'>, 1},
        {"date_days_in_month", F_DateDaysInMonth, 1},
        {"date_days_in_year", F_DateDaysInYear, 1},
        {"date_leap_year", F_DateLeapYear, 1},
        {"date_is_today", F_DateIsToday, 1},
    };
    // The counts for the date_valid_ names must match those the routines pass to WholeNumbers, or
    // valid calls would give false.
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
}
