#include "asn1/time.h"

#include <chrono>

#include "asn1/octets.h"

namespace jex {
namespace {

constexpr int kFirstUtcYear = 1950;
constexpr int kLastUtcYear = 2049;
constexpr int kLastYear = 9999;
constexpr int kTmBaseYear = 1900;

struct Fields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool within(int64_t value, int64_t least, int64_t most) { return value >= least && value <= most; }

/// RFC 5280, 4.1.2.5.1: the two digits of a year from kFirstUtcYear to kLastUtcYear.
int fullYear(int twoDigits) {
  constexpr int kCentury = 100;
  const int firstCentury = kFirstUtcYear - kFirstUtcYear % kCentury;
  return firstCentury + twoDigits + (twoDigits < kFirstUtcYear % kCentury ? kCentury : 0);
}

/// Nothing for a date or time that does not exist.
std::optional<int64_t> secondsOf(const Fields& fields) {
  using namespace std::chrono;
  if (!within(fields.year, 0, kLastYear) || !within(fields.month, 1, 12) || !within(fields.day, 1, 31) ||
      !within(fields.hour, 0, 23) || !within(fields.minute, 0, 59) || !within(fields.second, 0, 59)) {
    return std::nullopt;
  }
  const year_month_day date = year(fields.year) / fields.month / fields.day;
  if (!date.ok()) return std::nullopt;
  const sys_seconds time =
      sys_days(date) + hours(fields.hour) + minutes(fields.minute) + seconds(fields.second);
  return time.time_since_epoch().count();
}

/// Nothing beyond the years that four digits hold.
std::optional<Fields> fieldsOf(int64_t sinceEpoch) {
  using namespace std::chrono;
  if (!within(sinceEpoch, *secondsOf({0, 1, 1}), *secondsOf({kLastYear, 12, 31, 23, 59, 59})))
    return std::nullopt;
  const sys_seconds time{seconds(sinceEpoch)};
  const year_month_day date = floor<days>(time);
  const auto second = static_cast<int>((time - sys_days(date)).count());
  return Fields{static_cast<int>(date.year()),
                static_cast<int>(static_cast<unsigned>(date.month())),
                static_cast<int>(static_cast<unsigned>(date.day())),
                second / 3600,
                second / 60 % 60,
                second % 60};
}

JEXString textOf(const Fields& fields, AsnTag type) {
  JEXString text;
  for (const int pair : {fields.year / 100, fields.year % 100, fields.month, fields.day, fields.hour,
                         fields.minute, fields.second}) {
    text += {static_cast<char>('0' + pair / 10), static_cast<char>('0' + pair % 10)};
  }
  return text.substr(type == AsnTag::UtcTime ? 2 : 0) + 'Z';
}

bool takeDigits(std::string_view& text, size_t count, int& value) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() < count || !std::all_of(text.begin(), text.begin() + count, isDigit)) return false;
  value = 0;
  for (const char digit : text.substr(0, count)) value = value * 10 + (digit - '0');
  text.remove_prefix(count);
  return true;
}

bool takeOneOf(std::string_view& text, std::string_view characters) {
  if (text.empty() || characters.find(text[0]) == std::string_view::npos) return false;
  text.remove_prefix(1);
  return true;
}

/// The seconds by which "Z", "+hhmm" or "-hhmm" is ahead of UTC. A local time, which has none, names no
/// moment.
std::optional<int> offsetOf(std::string_view zone) {
  if (zone == "Z") return 0;
  const int sign = zone.starts_with('-') ? -1 : 1;
  int hours = 0;
  int minutes = 0;
  const bool valid = takeOneOf(zone, "+-") && takeDigits(zone, 2, hours) && takeDigits(zone, 2, minutes) &&
                     zone.empty() && hours < 24 && minutes < 60;
  return valid ? std::optional(sign * (hours * 60 + minutes) * 60) : std::nullopt;
}

}  // namespace

AsnStatus parseTime(AsnTag type, ByteView contents, JEXVariantTime& time) {
  const bool isUtc = type == AsnTag::UtcTime;
  if (!isUtc && type != AsnTag::GeneralizedTime) return AsnStatus::UnexpectedTag;

  std::string_view text = asText(contents);
  Fields fields;
  if (!takeDigits(text, isUtc ? 2 : 4, fields.year) || !takeDigits(text, 2, fields.month) ||
      !takeDigits(text, 2, fields.day) || !takeDigits(text, 2, fields.hour) ||
      !takeDigits(text, 2, fields.minute)) {
    return AsnStatus::InvalidTime;
  }
  if (isUtc) fields.year = fullYear(fields.year);
  // BER lets the seconds be left out, or have a fraction, which is dropped.
  if (takeDigits(text, 2, fields.second) && !isUtc && takeOneOf(text, ".,")) {
    const size_t fractionSize = text.find_first_not_of("0123456789");
    if (fractionSize == 0 || fractionSize == std::string_view::npos) return AsnStatus::InvalidTime;
    text.remove_prefix(fractionSize);
  }

  const auto seconds = secondsOf(fields);
  const auto offset = offsetOf(text);
  if (!seconds || !offset) return AsnStatus::InvalidTime;
  time = JEXVariantTime(*seconds - *offset);
  return AsnStatus::Ok;
}

AsnStatus JEXASNUTCTime::set_value(int year, int month, int day, int hour, int minute, int second) {
  const Fields fields{within(year, 0, 99) ? fullYear(year) : year, month, day, hour, minute, second};
  if (!within(fields.year, kFirstUtcYear, kLastUtcYear) || !secondsOf(fields)) return AsnStatus::InvalidTime;
  set_contents(asBytes(textOf(fields, AsnTag::UtcTime)));
  return AsnStatus::Ok;
}

AsnStatus JEXASNTime::set_value(JEXVariantTime time) {
  const auto fields = fieldsOf(time.seconds());
  if (!fields) return AsnStatus::InvalidTime;
  JEXASNOctetString& alternative = within(fields->year, kFirstUtcYear, kLastUtcYear)
                                       ? static_cast<JEXASNOctetString&>(utcTime)
                                       : generalTime;
  alternative.set_value(asBytes(textOf(*fields, alternative.get_tag())));
  return AsnStatus::Ok;
}

AsnStatus JEXASNTime::set_value(const std::tm& utc) {
  if (!within(utc.tm_year, -kTmBaseYear, kLastYear - kTmBaseYear)) return AsnStatus::InvalidTime;
  std::tm normalised = utc;
  return set_value(JEXVariantTime(timegm(&normalised)));
}

AsnStatus JEXASNTime::add_seconds(int64_t seconds) {
  JEXVariantTime time;
  JEX_ASN_TRY(get_value(time));
  int64_t sum = 0;
  if (__builtin_add_overflow(time.seconds(), seconds, &sum)) return AsnStatus::InvalidTime;
  return set_value(JEXVariantTime(sum));
}

AsnStatus JEXASNTime::get_value(JEXVariantTime& time) const {
  if (utcTime.is_present()) return parseTime(AsnTag::UtcTime, utcTime.get_value(), time);
  if (generalTime.is_present()) return parseTime(AsnTag::GeneralizedTime, generalTime.get_value(), time);
  return AsnStatus::NoValue;
}

AsnStatus JEXASNTime::get_value(std::tm& utc) const {
  JEXVariantTime time;
  JEX_ASN_TRY(get_value(time));
  const std::time_t seconds = time.seconds();
  return gmtime_r(&seconds, &utc) ? AsnStatus::Ok : AsnStatus::InvalidTime;
}

int64_t JEXASNTime::get_value() const {
  JEXVariantTime time;
  check(get_value(time));
  return time.seconds();
}

int JEXASNTime::compare(const JEXASNTime& a, const JEXASNTime& b) {
  return JEXVariantTime(a.get_value()).compare(JEXVariantTime(b.get_value()));
}

}  // namespace jex
