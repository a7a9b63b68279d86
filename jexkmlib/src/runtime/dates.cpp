#include "runtime/dates.h"

#include <clocale>
#include <iomanip>
#include <optional>
#include <sstream>

#include "base/text.h"
#include "jexkm/errors.h"

namespace jex {
namespace {

std::optional<tm> breakDown(time_t time, bool utc) {
  std::setlocale(LC_ALL, "");
  tzset();
  tm parts{};
  if (!(utc ? gmtime_r(&time, &parts) : localtime_r(&time, &parts))) return std::nullopt;
  return parts;
}

JEXString format(const tm& parts, const char* pattern) {
  std::ostringstream text;
  text.imbue(std::locale(std::setlocale(LC_TIME, nullptr)));
  text << std::put_time(&parts, pattern);
  return text.str();
}

void store(int* out, int value) {
  if (out) *out = value;
}

}  // namespace

CallerText FormatDateParts(char* year, char* monthName, char* day, char* weekdayName, char* minute,
                           char* second, time_t time, bool utc) {
  const std::optional<tm> parts = breakDown(time, utc);
  if (!parts) return nullptr;
  const std::pair<char*, const char*> outputs[] = {{year, "%Y"},        {monthName, "%B"}, {day, "%d"},
                                                   {weekdayName, "%A"}, {minute, "%M"},    {second, "%S"}};
  for (const auto& [out, pattern] : outputs) {
    if (out) out[format(*parts, pattern).copy(out, kDatePartSize - 1)] = '\0';
  }
  return copyText(format(*parts, "%x"));
}

int GetTimeParts(int* year, int* month, int* day, int* hour, int* minute, int* second, long offset,
                 bool utc) {
  time_t then = 0;
  if (__builtin_add_overflow(std::time(nullptr), offset, &then)) return JEXKM_ERR_GET_TIME;
  const std::optional<tm> parts = breakDown(then, utc);
  if (!parts) return JEXKM_ERR_GET_TIME;
  store(year, parts->tm_year);
  store(month, parts->tm_mon + 1);
  store(day, parts->tm_mday);
  store(hour, parts->tm_hour);
  store(minute, parts->tm_min);
  store(second, parts->tm_sec);
  return JEXKM_OK;
}

}  // namespace jex
