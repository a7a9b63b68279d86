/*
 * Keeps what one validation has already decoded or asked for, failures included, so that repeated
 * steps of the search cost only a lookup.
 */
#include "jexlyr/validation/inquiry.h"

#include "base/trace.h"

namespace jex {
namespace {

/// Far more than any CA has certificates; it bounds the work that a hostile peer can cause.
constexpr size_t kMaxExtrasOfOneName = 100;

}  // namespace

const ParsedCert& Inquiry::parsed(const CertRef& certificate) {
  auto known = parsed_.find(certificate);
  try {
    if (known == parsed_.end()) known = parsed_.emplace(certificate, ParsedCert(certificate)).first;
  } catch (const Refusal& malformed) {
    // The refusal is kept in place of the certificate, so each later call throws a copy of it
    // without decoding again.
    known = parsed_.emplace(certificate, malformed).first;
  }
  if (const auto* malformed = std::get_if<Refusal>(&known->second)) throw Refusal(*malformed);
  return std::get<ParsedCert>(known->second);
}

std::vector<CertRef> Inquiry::extrasNamed(ByteView subject) const {
  const NameHash hash = hashName(subject);
  std::vector<CertRef> found;
  for (const CertRef& extra : extras_) {
    if (nameHashesOf(*extra).subject == hash) found.push_back(extra);
    if (found.size() == kMaxExtrasOfOneName) break;
  }
  return found;
}

const std::optional<std::vector<CrlRef>>& Inquiry::revocationLists(const JEXDataSource& source, ListKind kind,
                                                                   ByteView issuer) {
  // The empty answer goes in before the source is asked. If the source throws a JEXException, it
  // stays, and later calls return it without asking again. References into the map survive later
  // insertions.
  const auto [answer, isNew] = answers_.try_emplace({&source, kind, JEXString(asText(issuer))});
  const ErrorQueueScope scope;  // A source may overwrite errno.
  try {
    if (isNew) answer->second = kind == ListKind::Crl ? source.getCRLs(issuer) : source.getARLs(issuer);
  } catch (const JEXException& failure) {
    failure.writeToTrace(SourceLocation::current(), TraceComponent::Companion, *JEXTrace::s_defaultTracePtr);
  }
  return answer->second;
}

}  // namespace jex
