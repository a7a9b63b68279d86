// Times. A text that is no time, or a time that its type cannot hold, is AsnStatus::InvalidTime. The text is
// judged when its value is asked for, not when it is read.
#pragma once

#include <ctime>

#include "asn1/composite.h"
#include "asn1/primitives.h"

namespace jex {

/// A moment, in seconds since 1970 (UTC).
class JEXVariantTime {
 public:
  explicit JEXVariantTime(int64_t seconds = 0) : seconds_(seconds) {}

  int64_t seconds() const { return seconds_; }
  JEXVariantTime& add_days(int days) {
    seconds_ += int64_t{days} * 24 * 60 * 60;
    return *this;
  }
  /// Negative, 0 or positive.
  int compare(JEXVariantTime other) const {
    return (seconds_ > other.seconds_) - (seconds_ < other.seconds_);
  }

 private:
  int64_t seconds_;
};

inline JEXVariantTime jex_time() { return JEXVariantTime(std::time(nullptr)); }

class JEXASNUTCTime : public JEXASNOctetString {
 public:
  JEX_ASN_CLASS(JEXASNUTCTime, set_tag(AsnTag::UtcTime));

  /// The year is one of 1950 to 2049, or its last two digits. The date must exist.
  AsnStatus set_value(int year, int month, int day, int hour, int minute, int second);
  using JEXASNOctetString::set_value;
};

class JEXASNGeneralizedTime : public JEXASNOctetString {
 public:
  JEX_ASN_CLASS(JEXASNGeneralizedTime, set_tag(AsnTag::GeneralizedTime));
};

/// RFC 5280, 4.1.2.5: the setters choose UTCTime for 1950 to 2049, and GeneralizedTime for the other years
/// up to 9999.
class JEXASNTime : public JEXASNChoice {
 public:
  JEXASNUTCTime utcTime;
  JEXASNGeneralizedTime generalTime;
  JEX_ASN_MEMBERS(JEXASNTime, utcTime, generalTime);

  AsnStatus set_value(JEXVariantTime time);
  /// Fields beyond their range carry over, so 29 February of a common year is 1 March.
  AsnStatus set_value(const std::tm& utc);
  AsnStatus set_now() { return set_value(jex_time()); }
  AsnStatus add_seconds(int64_t seconds);
  AsnStatus add_hours(int hours) { return add_seconds(int64_t{hours} * 60 * 60); }

  AsnStatus get_value(JEXVariantTime& time) const;
  AsnStatus get_value(std::tm& utc) const;
  /// Seconds since 1970. Throws the status.
  int64_t get_value() const;
  /// Negative, 0 or positive as `a` is before, at or after `b`. Throws the status.
  static int compare(const JEXASNTime& a, const JEXASNTime& b);
};

using JEXASNTarnTime = JEXASNTime;

/// Reads the contents of a UTCTime or GeneralizedTime, for code that has no object.
AsnStatus parseTime(AsnTag type, ByteView contents, JEXVariantTime& time);

}  // namespace jex
