/*
 * Turns bytes into Base64 and back, and wraps Base64 in PEM marker lines or finds it between them.
 * On the way in, PemReader takes a text line by line and cuts out a block as views into that text,
 * with the headers parted from the Base64 that the decoder then reads. On the way out, the encoder
 * gives one unbroken run of digits, which armourBase64 cuts into lines. Malformed input ends in
 * refuse(), whose exception Base64DearmorPemToBuf turns into a result.
 */
#include "base/base64.h"

#include <array>

#include "base/exception.h"

namespace jex {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// RFC 4648, 4: three bytes are four digits of six bits each.
constexpr size_t kGroupBytes = 3;
constexpr size_t kGroupDigits = 4;
constexpr unsigned kDigitBits = 6;
constexpr unsigned kByteBits = 8;
constexpr uint32_t kDigitMask = (1U << kDigitBits) - 1;
constexpr size_t kMostPadding = 2;

// What a character means when it is not a digit.
constexpr uint8_t kPadding = 64;
constexpr uint8_t kWhiteSpace = 65;
constexpr uint8_t kStray = 66;

// Has an entry for each of the 256 byte values, so any byte can index it. The fill comes first, so
// that whatever the later steps do not name stays stray.
constexpr auto kMeanings = [] {
  std::array<uint8_t, 1U << kByteBits> meanings{};
  meanings.fill(kStray);
  for (size_t digit = 0; digit < kAlphabet.size(); ++digit) meanings[kAlphabet[digit]] = digit;
  for (const char blank : std::string_view(" \t\n\v\f\r")) meanings[blank] = kWhiteSpace;
  meanings['='] = kPadding;
  return meanings;
}();

[[noreturn]] void refuse(const char* why) { throw JEXKRYException(CryptoError::Decoding, why); }

/// The label, if the line is a marker line of that kind.
std::optional<std::string_view> markerLabel(std::string_view line, std::string_view kind) {
  line = JEXUtility::trim(line);
  if (!line.starts_with(kind)) return std::nullopt;
  line.remove_prefix(kind.size());
  if (!line.ends_with(kDashes)) return std::nullopt;
  line.remove_suffix(kDashes.size());
  return line;
}

// Both views must lie in the same text, with `to` not before `from`; the result stops where `to`
// begins.
std::string_view between(std::string_view from, std::string_view to) { return {from.data(), to.data()}; }

/// Takes the headers off the front of a block's content. Base64 has no colon, so a line with one is a header.
std::vector<PemHeader> takeHeaders(std::string_view& content) {
  std::vector<PemHeader> headers;
  for (;;) {
    std::string_view rest = content;
    const size_t colon = JEXUtility::takeLine(rest).find(':');
    if (colon == std::string_view::npos) return headers;
    // RFC 822, 3.1.1: a line that begins with a blank continues the header.
    while (rest.starts_with(' ') || rest.starts_with('\t')) {
      // A line of nothing but blanks ends the header and is consumed with it.
      if (JEXUtility::trim(JEXUtility::takeLine(rest)).empty()) break;
    }
    // The header begins with the line that was searched, so `colon` is an index into it too.
    const std::string_view header = between(content, rest);
    headers.push_back(
        {JEXUtility::trim(header.substr(0, colon)), JEXUtility::trim(header.substr(colon + 1))});
    content = rest;
  }
}

}  // namespace

JEXBuffer JEXKRYUtility::encodeData_BASE64(ByteView bytes) {
  JEXBuffer text((bytes.size() + kGroupBytes - 1) / kGroupBytes * kGroupDigits);
  text.setSensitiveData();
  uint8_t* out = text.data();
  for (size_t start = 0; start < bytes.size(); start += kGroupBytes) {
    const size_t count = std::min(kGroupBytes, bytes.size() - start);
    uint32_t group = 0;
    for (size_t i = 0; i < kGroupBytes; ++i) group = group << kByteBits | (i < count ? bytes[start + i] : 0);
    // `count` bytes need `count` + 1 digits, and padding fills the rest: the single byte 0x4D
    // makes the group 0x4D0000, whose first digits are 19 and 16, and so "TQ==".
    for (size_t i = 0; i < kGroupDigits; ++i) {
      const unsigned shift = kDigitBits * (kGroupDigits - 1 - i);
      *out++ = i <= count ? kAlphabet[group >> shift & kDigitMask] : '=';
    }
  }
  return text;
}

JEXBuffer JEXKRYUtility::decodeData_BASE64(ByteView text) {
  // An upper bound, since white space is counted too; the resize at the end cuts it to what was
  // written.
  JEXBuffer bytes(text.size() / kGroupDigits * kGroupBytes);
  bytes.setSensitiveData();
  uint8_t* out = bytes.data();
  uint32_t group = 0;
  size_t characters = 0;
  size_t padding = 0;
  for (const uint8_t character : text) {
    const uint8_t meaning = kMeanings[character];
    if (meaning == kWhiteSpace) continue;
    if (meaning == kStray) refuse("stray character in Base64");
    // Once padding has begun, only more of it may follow, up to two in all, so a digit after
    // "TQ==" is refused.
    if (meaning == kPadding ? ++padding > kMostPadding : padding > 0) refuse("misplaced padding in Base64");
    // The mask turns padding, 64, into six zero bits.
    group = group << kDigitBits | (meaning & kDigitMask);
    if (++characters % kGroupDigits != 0) continue;
    // Padding shortens the last group: "TQ==" gives 0x4D0000 with a padding of 2, so only the top
    // byte, 0x4D, is written.
    for (size_t i = 0; i < kGroupBytes - padding; ++i) {
      *out++ = static_cast<uint8_t>(group >> (kByteBits * (kGroupBytes - 1 - i)));
    }
  }
  if (characters % kGroupDigits != 0) refuse("truncated Base64");
  bytes.resize(out - bytes.data());
  return bytes;
}

std::optional<std::string_view> PemBlock::header(std::string_view name) const {
  for (const PemHeader& candidate : headers) {
    if (JEXUtility::equalsIgnoringCase(candidate.name, name)) return candidate.value;
  }
  return std::nullopt;
}

PemReader::PemReader(std::string_view text) : rest_(text) {
  // Left in place, the mark would hide a BEGIN marker on the first line.
  if (rest_.starts_with(kByteOrderMark)) rest_.remove_prefix(kByteOrderMark.size());
}

std::optional<PemBlock> PemReader::next() {
  std::optional<std::string_view> label;
  while (!label && !rest_.empty()) label = markerLabel(JEXUtility::takeLine(rest_), kBegin);
  if (!label) return std::nullopt;

  const std::string_view start = rest_;
  while (!rest_.empty()) {
    const std::string_view line = JEXUtility::takeLine(rest_);
    if (!JEXUtility::trim(line).starts_with(kDashes)) continue;
    // A line that opens with dashes must be this block's END. Another BEGIN, or an END with a
    // different label, leaves the loop for the refusal below.
    if (markerLabel(line, kEnd) != label) break;
    std::string_view content = between(start, line);
    std::vector<PemHeader> headers = takeHeaders(content);
    return PemBlock{*label, std::move(headers), content};
  }
  refuse("PEM block without its END line");
}

JEXBuffer armourBase64(std::string_view base64, std::string_view label) {
  JEXBuffer text = JEXBuffer::secret();
  const auto appendLine = [&](const auto&... parts) {
    (text.append(asBytes(parts)), ...);
    text.append('\n');
  };
  if (!label.empty()) appendLine(kBegin, label, kDashes);
  for (size_t start = 0; start < base64.size(); start += kLineLength)
    appendLine(base64.substr(start, kLineLength));
  if (!label.empty()) appendLine(kEnd, label, kDashes);
  return text;
}

JEXBuffer JEXUtility::pemdump(ByteView bytes, std::string_view label) {
  // The encoded buffer is a temporary that lives until armourBase64 returns, so the view of it
  // holds for the whole call.
  return armourBase64(asText(JEXKRYUtility::encodeData_BASE64(bytes)), label);
}

JEXUtility::DearmorResult JEXUtility::Base64DearmorPemToBuf(JEXBuffer& bytes, std::string_view text) {
  // Stands outside the try so that the handler can tell the failures apart: if it is still empty,
  // next() threw; if it is set, decode() did. `bytes` is assigned only after a full decode and
  // otherwise keeps its content.
  std::optional<PemBlock> block;
  try {
    block = PemReader(text).next();
    if (!block) return DearmorResult::NoArmour;
    if (!block->headers.empty() || trim(block->body).empty()) return DearmorResult::Malformed;
    bytes = block->decode();
    return DearmorResult::Decoded;
  } catch (const JEXKRYException&) {
    return block ? DearmorResult::BadBase64 : DearmorResult::Malformed;
  }
}

}  // namespace jex
