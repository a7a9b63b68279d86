#pragma once

#include <map>
#include <span>
#include <tuple>
#include <variant>
#include <vector>

#include "jexlyr/validation/data_source.h"
#include "jexlyr/validation/parsed.h"

namespace jex {

/// One question to a manager. Its validators share it, so that they judge at the same moment, and no source
/// is asked the same thing twice.
class Inquiry {
 public:
  Inquiry(CertRef certificate, std::span<const CertRef> extras)
      : certificate_(std::move(certificate)), extras_(extras) {}

  time_t now() const { return now_; }
  const CertRef& certificate() const { return certificate_; }
  /// The same, decoded. Throws a Refusal when it is malformed.
  const ParsedCert& endEntity() { return parsed(certificate_); }
  /// Decodes a certificate once, however often the search meets it. Throws a Refusal when it is malformed.
  const ParsedCert& parsed(const CertRef& certificate);
  /// The caller's certificates whose subject may be this name.
  std::vector<CertRef> extrasNamed(ByteView subject) const;

  enum class ListKind { Crl, Arl };
  /// Nothing when the source cannot answer.
  const std::optional<std::vector<CrlRef>>& revocationLists(const JEXDataSource& source, ListKind kind,
                                                            ByteView issuer);

 private:
  time_t now_ = std::time(nullptr);
  CertRef certificate_;
  std::map<CertRef, std::variant<ParsedCert, Refusal>> parsed_;
  std::span<const CertRef> extras_;
  std::map<std::tuple<const JEXDataSource*, ListKind, JEXString>, std::optional<std::vector<CrlRef>>>
      answers_;
};

}  // namespace jex
