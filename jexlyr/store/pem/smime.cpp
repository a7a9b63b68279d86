/*
 * Finds a PKCS#7 message in bytes of unknown wrapping and returns its bare encoding. It tries the
 * bytes as they are, then as a mail, and then, if the mail yields nothing, as PEM text. A mail
 * becomes an entity whose header decides the way on: a PKCS#7 type is decoded, while a multipart
 * is split and its parts are parsed alike. What the mail or the PEM text yields is tested once
 * more before it is returned.
 */
#include "jexlyr/store/pem/smime.h"

#include <optional>

#include "asn1/reader.h"
#include "base/base64.h"

namespace jex {
namespace {

using JEXUtility::equalsIgnoringCase;
using JEXUtility::takeLine;
using JEXUtility::trim;

/// Mailing lists wrap a signed message once or twice.
constexpr int kMaxNesting = 8;

/// SEQUENCE { OBJECT IDENTIFIER ... }, which no text is.
bool isContentInfo(ByteView bytes) {
  AsnElement whole, type;
  return JEXASNCBuffer(bytes).read(whole) == AsnStatus::Ok && whole.tag == AsnTag::Sequence &&
         JEXASNCBuffer(whole.contents).read(type) == AsnStatus::Ok && type.tag == AsnTag::ObjectId;
}

/// A MIME entity (RFC 2045): a mail, or a part of one.
class Entity {
 public:
  // Consumes the header up to the first blank line, which leaves the rest in body_. A line that
  // starts with a space or tab continues the field before it, so "Content-Type: multipart/signed;"
  // and a following "\tboundary=x" give one value.
  explicit Entity(std::string_view text) : body_(text) {
    JEXString* field = nullptr;
    for (std::string_view line = takeLine(body_); !trim(line).empty(); line = takeLine(body_)) {
      if (!line.starts_with(' ') && !line.starts_with('\t')) {
        const size_t colon = line.find(':');
        field = colon == line.npos ? nullptr : fieldNamed(trim(line.substr(0, colon)));
        // Without a colon, npos + 1 wraps to 0 and the line stays whole, but field is null and the
        // line is dropped.
        line.remove_prefix(colon + 1);
      }
      if (field) field->append(line);
    }
  }

  bool isMultipart() const { return equalsIgnoringCase(type().substr(0, type().find('/')), "multipart"); }

  bool isPkcs7() const {
    constexpr std::string_view kTypes[] = {"application/pkcs7-mime", "application/x-pkcs7-mime",
                                           "application/pkcs7-signature", "application/x-pkcs7-signature"};
    return std::ranges::any_of(kTypes,
                               [&](std::string_view known) { return equalsIgnoringCase(type(), known); });
  }

  bool isSigned() const { return equalsIgnoringCase(type(), "multipart/signed"); }

  JEXBuffer content() const {
    const ByteView body = asBytes(body_);
    return equalsIgnoringCase(trim(transferEncoding_), "binary") || isContentInfo(body)
               ? JEXBuffer(body)
               : JEXKRYUtility::decodeData_BASE64(body);
  }

  /// RFC 2046, 5.1.1. The line end before a delimiter stays with the part.
  std::vector<std::string_view> parts() const {
    // With the boundary abc, "--abc" starts a part and "--abc--" ends the last one, while "--abcd"
    // is ordinary content.
    const JEXString delimiter = "--" + parameter("boundary");
    std::vector<std::string_view> parts;
    const char* start = nullptr;
    for (std::string_view rest = body_; !rest.empty();) {
      const char* lineStart = rest.data();
      const std::string_view line = trim(takeLine(rest));
      if (!line.starts_with(delimiter)) continue;
      const std::string_view tail = line.substr(delimiter.size());
      if (!tail.empty() && tail != "--") continue;
      // A part is added only once the delimiter after it is met, so one that breaks off at the end
      // of the text is left out.
      if (start) parts.emplace_back(start, lineStart);
      if (!tail.empty()) break;
      start = rest.data();
    }
    return parts;
  }

 private:
  JEXString* fieldNamed(std::string_view name) {
    if (equalsIgnoringCase(name, "Content-Type")) return &contentType_;
    return equalsIgnoringCase(name, "Content-Transfer-Encoding") ? &transferEncoding_ : nullptr;
  }

  std::string_view type() const {
    return trim(std::string_view(contentType_).substr(0, contentType_.find(';')));
  }

  /// No boundary holds a semicolon or a quote, so the quoting needs no closer look.
  JEXString parameter(std::string_view name) const {
    for (const std::string_view parameter : JEXUtility::tokenize(contentType_, ";")) {
      const size_t equals = parameter.find('=');
      if (equals == parameter.npos || !equalsIgnoringCase(trim(parameter.substr(0, equals)), name)) continue;
      JEXString value(trim(parameter.substr(equals + 1)));
      std::erase(value, '"');
      return value;
    }
    return {};
  }

  JEXString contentType_;
  JEXString transferEncoding_;
  // A view, so the text must outlive the entity and the parts cut from it.
  std::string_view body_;
};

JEXBuffer messageInMail(const Entity& entity, int depth) {
  if (entity.isPkcs7()) return entity.content();
  // The outermost entity has depth 0, so multiparts are opened at depths 0 to 7; at 8 only a
  // PKCS#7 entity still gives a message.
  if (!entity.isMultipart() || depth == kMaxNesting) return {};
  std::vector<std::string_view> parts = entity.parts();
  // What was signed comes first, and may hold anything.
  if (entity.isSigned() && !parts.empty()) parts.erase(parts.begin());
  for (const std::string_view part : parts) {
    JEXBuffer message = messageInMail(Entity(part), depth + 1);
    if (!message.empty()) return message;
  }
  return {};
}

JEXBuffer messageInArmour(std::string_view text) {
  // RFC 7468, 8 and 9. Some authorities hand a chain out under the label of a certificate.
  constexpr std::string_view kLabels[] = {"PKCS7", "CMS", "PKCS #7 SIGNED DATA", "CERTIFICATE"};
  for (PemReader reader(text); auto block = reader.next();) {
    if (std::ranges::count(kLabels, block->label) == 0) continue;
    JEXBuffer message = block->decode();
    // A plain certificate is a SEQUENCE that begins with another SEQUENCE, not with an OBJECT
    // IDENTIFIER, so the search goes on past it.
    if (isContentInfo(message)) return message;
  }
  return {};
}

}  // namespace

JEXBuffer JEXUtility::parseSMIME(ByteView content) {
  // Taking the first element alone drops whatever follows the message.
  if (isContentInfo(content)) return JEXBuffer(JEXASNCBuffer(content).take().encoding);
  JEXBuffer message = messageInMail(Entity(asText(content)), 0);
  if (message.empty()) message = messageInArmour(asText(content));
  return isContentInfo(message) ? JEXBuffer(JEXASNCBuffer(message).take().encoding) : JEXBuffer();
}

}  // namespace jex
