#include "jexlyr/validation/path_search.h"

#include <functional>

#include "base/scope_exit.h"

namespace jex {
namespace {

using Status = ValidationStatus;

bool contains(const std::vector<ParsedCert>& certificates, const ParsedCert& certificate) {
  return std::find(certificates.begin(), certificates.end(), certificate) != certificates.end();
}

void append(std::vector<CertRef>& to, const std::vector<CertRef>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

/// The search for the path of one certificate: the end entity, or the signer of a CRL.
class PathSearch::Attempt {
 public:
  /// How far a refused path came, in rising order.
  enum class Progress { NoIssuer, UnfitIssuer, AnchoredButOutOfDate, Anchored };

  explicit Attempt(const ParsedCert& certificate, const ParsedCert* anchor = nullptr)
      : path{certificate}, requiredAnchor(anchor) {}

  /// Keeps the refusal that tells most: the first of those that came furthest. Answers false.
  bool note(Progress progress, Refusal refusal) {
    const bool anchored = progress >= Progress::AnchoredButOutOfDate;
    const Rank rank = {anchored ? SIZE_MAX : path.size(), progress};
    if (!closest || rank > rank_) {
      closest = std::move(refusal);
      rank_ = rank;
    }
    return false;
  }
  bool noteAtTop(Progress progress, Status status, const char* reason) {
    return note(progress, {status, path.back().record(), reason});
  }

  Path path;
  const ParsedCert* requiredAnchor;  ///< Set for the signer of a CRL (RFC 5280, 6.3.3 f).
  std::optional<Refusal> closest;

 private:
  using Rank = std::pair<size_t, Progress>;
  Rank rank_;
};

Path PathSearch::findPath() {
  Attempt attempt(inquiry_.endEntity());
  if (!extend(attempt)) throw Refusal(attempt.closest.value());
  return std::move(attempt.path);
}

bool PathSearch::isValidCrlSigner(const ParsedCert& signer, const ParsedCert& anchor) {
  // A CA may leave it to the signer of its CRLs to answer for the signer's own certificate.
  if (contains(signersUnderValidation_, signer)) return true;
  signersUnderValidation_.push_back(signer);
  const ScopeExit done([&] { signersUnderValidation_.pop_back(); });

  Attempt attempt(signer, &anchor);
  return extend(attempt);
}

/// True with the valid path in `attempt`; false with the path as it was, and a refusal noted.
bool PathSearch::extend(Attempt& attempt) {
  const ParsedCert top = attempt.path.back();
  if (top.isSelfSigned(factory())) return finish(attempt);

  std::vector<ParsedCert> tried;
  for (const CertRef& candidate : candidates(top.record()->issuer())) {
    if (extendWith(attempt, candidate, tried)) return true;
  }
  return top.namesAsIssuer(top)
             ? attempt.noteAtTop(Attempt::Progress::UnfitIssuer, Status::BadSignature,
                                 "certificate signature failure")
             : attempt.noteAtTop(Attempt::Progress::NoIssuer, Status::NoChain, "the issuer cannot be found");
}

bool PathSearch::extendWith(Attempt& attempt, const CertRef& candidate, std::vector<ParsedCert>& tried) {
  constexpr auto kUnfit = Attempt::Progress::UnfitIssuer;
  const ParsedCert* issuer = nullptr;
  try {
    issuer = &inquiry_.parsed(candidate);
  } catch (const Refusal& malformed) {
    return attempt.note(kUnfit, malformed);
  }

  Path& path = attempt.path;
  if (!path.back().namesAsIssuer(*issuer) || contains(path, *issuer) || contains(tried, *issuer))
    return false;
  countSignatureCheck();
  tried.push_back(*issuer);
  if (!path.back().isSignedBy(*issuer, factory())) {
    return attempt.noteAtTop(kUnfit, Status::BadSignature, "certificate signature failure");
  }

  path.push_back(*issuer);
  if (extend(attempt)) return true;
  path.pop_back();
  return false;
}

void PathSearch::countSignatureCheck() {
  if (--signatureChecksLeft_ < 0)
    throw Refusal{Status::InvalidChain, inquiry_.certificate(), "too many possible chains"};
}

/// Judges a path that has reached a self-signed certificate.
bool PathSearch::finish(Attempt& attempt) {
  using Progress = Attempt::Progress;
  const Path& path = attempt.path;
  const bool anchored = attempt.requiredAnchor
                            ? path.back() == *attempt.requiredAnchor
                            : (path.size() == 1 && method_.sources.trust.empty()) || isAnchor(path.back());
  if (!anchored)
    return attempt.noteAtTop(Progress::UnfitIssuer, Status::RootNotTrusted, "the root is not trusted");

  const InitialPolicy anyPolicy;
  PathToCheck subject{path, {}, attempt.requiredAnchor ? anyPolicy : method_.initialPolicy, inquiry_.now()};
  // checkPath() refuses what an end entity signed. Till then its forgery must not set any source to work.
  const bool issuedByCas =
      path.size() <= 2 || std::all_of(path.begin() + 1, path.end() - 1, std::mem_fn(&ParsedCert::isCa));
  for (size_t depth = 0; depth < path.size(); ++depth) {
    subject.evidence.push_back(issuedByCas ? gatherEvidence(path, depth) : RevocationEvidence());
  }

  const std::optional<Refusal> refusal = checkPath(subject, method_);
  if (!refusal) return true;
  // Where a CA's old certificate lies beside its renewal, what is wrong with the renewed path matters more.
  const bool outOfDate = refusal->status == Status::Expired || refusal->status == Status::NotYetValid;
  return attempt.note(outOfDate ? Progress::AnchoredButOutOfDate : Progress::Anchored, *refusal);
}

bool PathSearch::isAnchor(const ParsedCert& root) const {
  const JEXVALMethod::Sources& sources = method_.sources;
  for (const SourceRef& source : sources.trust.empty() ? sources.certificates : sources.trust) {
    for (const CertRef& stored : source->getCACertificates(root.record()->subject())) {
      if (sameBytes(stored->der(), root.record()->der())) return true;
    }
  }
  return false;
}

std::vector<CertRef> PathSearch::storedCandidates(ByteView subject) const {
  std::vector<CertRef> found;
  for (const SourceRef& source : method_.sources.trust) append(found, source->getCACertificates(subject));
  for (const SourceRef& source : method_.sources.certificates)
    append(found, source->getCACertificates(subject));
  return found;
}

std::vector<CertRef> PathSearch::candidates(ByteView subject) const {
  std::vector<CertRef> found = storedCandidates(subject);
  append(found, inquiry_.extrasNamed(subject));
  return found;
}

}  // namespace jex
