// The date built-ins of the misc family: date-times as reals counting days
// since 1899-12-30, made, changed, read and formatted through the system's
// 64-bit calendar (local time for fields, UTC for increments).
#pragma once

#include <cstdint>

// 25569 is 1970-01-01 00:00:00 UTC.
constexpr double DATETIME_UNIX_EPOCH = 25569.0;
// The calendar covers 1970-01-01 00:00:00 to 3000-12-31 23:59:59 UTC.
constexpr int64_t DATETIME_LAST_SECOND = 32535215999;

double DateTime_FromUnix(int64_t seconds);
int64_t DateTime_ToUnix(double datetime);
bool Date_IsLeapYear(int64_t year);
// Day 1 to the month's length, month 1 to 12, year 0 and up.
bool Date_IsValidDay(double day, double month, double year);
int64_t Date_SecondOfYear(int year, int month, int day, int hour, int minute, int second);

// Registered by InitMiscFunctions after the variable routines.
void InitDateFunctions();
