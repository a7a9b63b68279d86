#include "testutils/src/jexasntextrep.h"

#include <limits>
#include <utility>

#include "testutils/src/text_syntax.h"

namespace jex::JEXASNTextRep {
namespace {

constexpr int kDefaultYears = 5;
constexpr int64_t kHoursPerDay = 24;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

void appendArc(JEXBuffer& arcs, int64_t number) {
  if (!std::in_range<uint32_t>(number)) throw JEXException(GeneralError::InvalidArgument);
  const auto arc = static_cast<uint32_t>(number);
  arcs.append({reinterpret_cast<const uint8_t*>(&arc), sizeof arc});
}

/// 0 where there is none.
int64_t readNumber(std::istream& in) {
  int64_t number = 0;
  in >> number;
  return number;
}

/// Moves to the next number of an identifier, if there is one.
bool anotherArc(std::istream& in) {
  if (in.eof() || (in >> std::ws).eof()) return false;
  expectGood(in);
  if (in.peek() != ',' && in.peek() != '.') return isDigit(in.peek());
  in.ignore();
  return true;
}

void readNamedArcs(JEXBuffer& arcs, std::istream& in) {
  in.clear();
  const JEXString word = JEXUtility::getstring(in);
  if (word.empty()) fail(kUnreadable);
  JEXASNObjectID id;
  if (id.set_value(word) != AsnStatus::Ok) fail("Bad Policy:" + word);
  for (const uint32_t arc : id.get_value()) appendArc(arcs, arc);
}

void readAbsoluteTime(JEXASNTarnTime& time, std::istream& in) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  expectGood(in >> year >> month >> day >> hour >> minute >> second);
  check(time.utcTime.set_value(year, month, day, hour, minute, second));
}

void readRelativeTime(JEXASNTarnTime& time, std::istream& in) {
  int count = 0;
  in.ignore() >> count;
  const JEXString unit = JEXUtility::getstring(in);
  expectGood(in);
  check(time.set_now());
  if (unit == "SEC") {
    check(time.add_seconds(count));
  } else if (unit == "HR") {
    check(time.add_hours(count));
  } else if (unit == "DAY" && std::in_range<int>(count * kHoursPerDay)) {
    check(time.add_hours(static_cast<int>(count * kHoursPerDay)));
  } else {
    fail(kUnreadable);
  }
}

void setDefaultEnd(JEXASNTarnTime& time) {
  std::tm calendar{};
  check(time.set_now());
  check(time.get_value(calendar));
  calendar.tm_year += kDefaultYears;
  check(time.set_value(calendar));
}

}  // namespace

bool isHexToken(std::string_view token) { return JEXUtility::isHexString(token); }

bool readBoolean(std::istream& in, JEXString& next) {
  const bool value = JEXUtility::toUpper(advance(in, next)).starts_with('Y');
  advance(in, next);
  return value;
}

uint64_t readUnsigned(std::istream& in, JEXString& next) {
  // The stream would take -1 for the largest number.
  if ((in >> std::ws).peek() == '-') fail(kUnreadable);
  uint64_t number = 0;
  expectGood(in >> number);
  advance(in, next);
  return number;
}

JEXBuffer readHexOctets(std::istream& in, JEXString& next) {
  JEXBuffer octets;
  advance(in, next);
  do {
    const JEXString digits = next.size() % 2 == 0 ? next : '0' + next;
    const JEXBuffer bytes = JEXUtility::hexStringToBinary(digits);
    if (2 * bytes.size() != digits.size()) fail("Invalid hex representation.");
    octets.append(bytes);
  } while (isHexToken(advance(in, next)));
  return octets;
}

void readObjectID(JEXASNObjectID& id, std::istream& in, JEXString& next) {
  JEXBuffer arcs;
  readOIDArcs(arcs, in, next);
  JEXASNBuilder::setArcs(id, arcs);
}

std::istream& readOIDArcs(JEXBuffer& arcs, std::istream& in, JEXString& next) {
  if (const int64_t first = readNumber(in); in.good()) {
    appendArc(arcs, first);
    while (anotherArc(in)) appendArc(arcs, readNumber(in));
  } else {
    readNamedArcs(arcs, in);
  }
  advance(in, next);
  return in;
}

void readNamedOID(JEXASNObjectID& id, std::istream& in, JEXString& next) {
  constexpr uint32_t kNoIdentifier[] = {std::numeric_limits<uint32_t>::max()};
  if (const Oid* const known = JEXASNOID::string2oid(advance(in, next))) {
    id.set_value(*known);
  } else {
    check(id.set_value(kNoIdentifier));
  }
  advance(in, next);
}

void readTime(JEXASNTarnTime& time, std::istream& in, JEXString& next) {
  const int first = (in >> std::ws).peek();
  if (isDigit(first)) {
    readAbsoluteTime(time, in);
  } else if (first == '+') {
    readRelativeTime(time, in);
  } else {
    fail(kUnreadable);
  }
  advance(in, next);
}

void readValidity(JEXASNValidity& validity, std::istream& in, JEXString& next) {
  expect(advance(in, next), "{");
  if (advance(in, next) == "NotBefore=") {
    readTime(validity.notBefore, in, next);
  } else {
    check(validity.notBefore.set_now());
  }
  if (next == "}") {
    setDefaultEnd(validity.notAfter);
  } else {
    expect(next, "NotAfter=");
    readTime(validity.notAfter, in, next);
  }
  closeBrace(in, next);
}

}  // namespace jex::JEXASNTextRep
