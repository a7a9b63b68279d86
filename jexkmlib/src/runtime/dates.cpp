#include "runtime/dates.h"

#include <array>
#include <clocale>
#include <optional>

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

[[gnu::format(strftime, 2, 0)]] void format(char* out, const char* pattern, const tm& parts) {
  if (out && strftime(out, kDatePartSize, pattern, &parts) == 0) *out = '\0';
}

void store(int* out, int value) {
  if (out) *out = value;
}

}  // namespace

CallerText FormatDateParts(char* year, char* monthName, char* day, char* weekdayName, char* minute, char* second,
                           time_t time, bool utc) {
  const std::optional<tm> parts = breakDown(time, utc);
  if (!parts) return nullptr;
  std::array<char, kDatePartSize> date{};
  const std::pair<char*, const char*> outputs[] = {{year, "%Y"},   {monthName, "%B"}, {day, "%d"}, {weekdayName, "%A"},
                                                   {minute, "%M"}, {second, "%S"},    {date.data(), "%x"}};
  for (const auto& [out, pattern] : outputs) format(out, pattern, *parts);
  return copyText(date.data());
}

int GetTimeParts(int* year, int* month, int* day, int* hour, int* minute, int* second, long offset, bool utc) {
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
