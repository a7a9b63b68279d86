#pragma once

#include "jexlyr/validation/inquiry.h"
#include "jexlyr/validation/path_check.h"

namespace jex {

/// One validator's answer to one inquiry. It follows signatures up to the anchors, depth first, until a path
/// passes checkPath(); libcrypto's own search would stop at the first issuer whose name fits.
class PathSearch {
 public:
  PathSearch(const JEXVALMethod& method, Inquiry& inquiry) : method_(method), inquiry_(inquiry) {}

  /// A valid path of the end entity. Throws the Refusal of the attempt that came closest.
  Path findPath();

 private:
  class Attempt;

  bool extend(Attempt& attempt);
  bool extendWith(Attempt& attempt, const CertRef& candidate, std::vector<ParsedCert>& tried);
  void countSignatureCheck();
  bool finish(Attempt& attempt);
  bool isAnchor(const ParsedCert& root) const;

  /// Certificates whose subject may be this name, those of the trust sources first.
  std::vector<CertRef> storedCandidates(ByteView subject) const;
  /// The same, followed by the caller's.
  std::vector<CertRef> candidates(ByteView subject) const;

  // In revocation.cpp.
  RevocationEvidence gatherEvidence(const Path& path, size_t depth);
  std::vector<const ParsedCrl*> crlsConcerning(const ParsedCert& certificate);
  void dropAcquittalsByTheAccused(std::vector<const ParsedCrl*>& crls, const ParsedCert& certificate) const;
  std::optional<ParsedCert> findValidSigner(const ParsedCrl& crl, const Path& path);
  std::vector<ParsedCert> signersOf(const ParsedCrl& crl, const std::vector<CertRef>& among) const;
  bool belongsToNamesake(const ParsedCrl& crl, const ParsedCert& certificate, const ParsedCert& issuer) const;

  bool isValidCrlSigner(const ParsedCert& signer, const ParsedCert& anchor);

  const JEXKRYAlgorithmFactory* factory() const { return method_.factory.get(); }

  const JEXVALMethod& method_;
  Inquiry& inquiry_;
  /// Bounds the work that certificates which sign each other can cause. Real hierarchies need a handful.
  static constexpr int kMostSignatureChecks = 100;
  int signatureChecksLeft_ = kMostSignatureChecks;
  std::vector<ParsedCert> signersUnderValidation_;
};

}  // namespace jex
