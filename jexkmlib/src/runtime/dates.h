// Dates taken apart, in UTC or local time. Both routines set the process's locale from the environment, and
// skip the outputs that are null.
#pragma once

#include <ctime>

#include "runtime/memory.h"

namespace jex {

/// The room that each text output of FormatDateParts() needs.
constexpr size_t kDatePartSize = 128;

/// Answers the whole date as the locale writes it, or null for a time beyond the calendar.
CallerText FormatDateParts(char* year, char* monthName, char* day, char* weekdayName, char* minute,
                           char* second, time_t time, bool utc);

/// The time `offset` seconds from now. The year counts from 1900, the month from 1. Answers JEXKM_OK, or
/// JEXKM_ERR_GET_TIME for a time beyond the calendar.
int GetTimeParts(int* year, int* month, int* day, int* hour, int* minute, int* second, long offset, bool utc);

}  // namespace jex
