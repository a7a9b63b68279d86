#include "base/text_io.h"

#include <arpa/inet.h>

#include <charconv>
#include <istream>

namespace jex::JEXUtility {

JEXString getstring(std::istream& in) {
  JEXString token;
  in >> token;
  return token;
}

JEXString getline(std::istream& in) {
  JEXString line;
  std::getline(in, line);
  return line;
}

int stringToInt(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

JEXBuffer parseIpAddress(std::string_view text) {
  if (text.find('\0') != text.npos) return {};
  const bool isV6 = text.find(':') != text.npos;
  JEXBuffer address(isV6 ? sizeof(in6_addr) : sizeof(in_addr));
  if (inet_pton(isV6 ? AF_INET6 : AF_INET, JEXString(text).c_str(), address.data()) != 1) return {};
  return address;
}

}  // namespace jex::JEXUtility
