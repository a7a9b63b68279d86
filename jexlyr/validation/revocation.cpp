// Which CRLs are at hand for a certificate, and who signed them. What they say is for checkPath() to find
// out.
#include "jexlyr/validation/path_search.h"

namespace jex {
namespace {

using Status = ValidationStatus;
using NameList = std::vector<const X509_NAME*>;

/// Each is a question to every source. Real certificates name one or two.
constexpr size_t kMaxCrlIssuers = 16;

void addOnce(NameList& names, const X509_NAME* name) {
  const auto same = [&](const X509_NAME* other) { return X509_NAME_cmp(name, other) == 0; };
  if (std::none_of(names.begin(), names.end(), same)) names.push_back(name);
}

/// RFC 5280, 4.2.1.13. False when there are too many.
bool addCrlIssuers(NameList& names, const CRL_DIST_POINTS* points) {
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const GENERAL_NAMES* issuers = sk_DIST_POINT_value(points, i)->CRLissuer;
    for (int j = 0; j < sk_GENERAL_NAME_num(issuers); ++j) {
      const GENERAL_NAME* issuer = sk_GENERAL_NAME_value(issuers, j);
      if (issuer->type == GEN_DIRNAME) addOnce(names, issuer->d.directoryName);
      if (names.size() > kMaxCrlIssuers) return false;
    }
  }
  return true;
}

/// libcrypto prefers a CRL that the issuer signed itself to any later one of another key, and of equally
/// current ones it takes the first or the last issued; either way it would miss what only `revoking` says.
void dropSuperseded(std::vector<const ParsedCrl*>& crls, const ParsedCrl& revoking,
                    const ParsedCert& certificate) {
  std::erase_if(crls, [&](const ParsedCrl* crl) {
    if (X509_NAME_cmp(revoking.issuer(), crl->issuer()) != 0) return false;
    return revoking.isNewerThan(*crl) || (!crl->isNewerThan(revoking) && !crl->lists(certificate));
  });
}

/// Only CRLs that verify, are current and cover the certificate decide (RFC 5280, 6.3.3). Where one of them
/// is at hand, the others of its kind, complete or delta, are passed over: libcrypto checks no signature
/// while it chooses, and of two equal CRLs would take a forged one if it came first. Where none is, they
/// stay, and fail the certificate.
void passOverUnusable(std::vector<const ParsedCrl*>& crls, const std::vector<const ParsedCrl*>& usable) {
  for (const bool delta : {false, true}) {
    const auto ofKind = [&](const ParsedCrl* crl) { return crl->isDelta() == delta; };
    if (std::none_of(usable.begin(), usable.end(), ofKind)) continue;
    std::erase_if(crls, [&](const ParsedCrl* crl) {
      return ofKind(crl) && std::find(usable.begin(), usable.end(), crl) == usable.end();
    });
  }
}

bool holdsAny(const std::vector<const ParsedCrl*>& crls, const std::vector<const ParsedCrl*>& these) {
  return std::any_of(crls.begin(), crls.end(), [&](const ParsedCrl* crl) {
    return std::find(these.begin(), these.end(), crl) != these.end();
  });
}

}  // namespace

RevocationEvidence PathSearch::gatherEvidence(const Path& path, size_t depth) {
  const ParsedCert& certificate = path[depth];
  std::vector<const ParsedCrl*> crls = crlsConcerning(certificate);
  dropAcquittalsByTheAccused(crls, certificate);

  RevocationEvidence evidence;
  std::vector<const ParsedCrl*> usable, ofUnknownSigners;
  for (const ParsedCrl* crl : crls) {
    const auto signedIt = [&](const ParsedCert& signer) { return crl->isSignedBy(signer, factory()); };

    // An anchor needs no CRL to cover it (RFC 5280, 6.1), but one that revokes itself is taken at its word.
    if (depth + 1 == path.size()) {
      if (crl->lists(certificate) && signedIt(certificate)) evidence.crls.push_back(crl);
      continue;
    }

    const auto issuer = path.begin() + static_cast<ptrdiff_t>(depth) + 1;
    bool verifies = std::any_of(issuer, path.end(), signedIt) ||
                    std::any_of(evidence.signers.begin(), evidence.signers.end(), signedIt);
    if (!verifies) {
      if (belongsToNamesake(*crl, certificate, *issuer)) continue;
      std::optional<ParsedCert> signer = findValidSigner(*crl, path);
      verifies = signer.has_value();
      if (!verifies) ofUnknownSigners.push_back(crl);
      if (signer) evidence.signers.push_back(*std::move(signer));
    }
    evidence.crls.push_back(crl);
    if (verifies && crl->validity().statusAt(inquiry_.now()) == Status::Valid &&
        crl->covers(certificate, method_.options.indirectCrls)) {
      usable.push_back(crl);
    }
  }
  passOverUnusable(evidence.crls, usable);
  evidence.covering = usable;
  evidence.hasCrlOfUnknownSigner = holdsAny(evidence.crls, ofUnknownSigners);

  const auto revokes = [&](const ParsedCrl* crl) {
    return !crl->isDelta() && crl->lists(certificate) &&
           std::find(usable.begin(), usable.end(), crl) != usable.end();
  };
  const auto revoking = std::find_if(evidence.crls.begin(), evidence.crls.end(), revokes);
  if (revoking != evidence.crls.end()) dropSuperseded(evidence.crls, **revoking, certificate);
  return evidence;
}

/// A CRL signer may answer for its own certificate, but not against a CRL that lists it: whoever stole its
/// key would only have to sign a newer one.
void PathSearch::dropAcquittalsByTheAccused(std::vector<const ParsedCrl*>& crls,
                                            const ParsedCert& certificate) const {
  const auto listsIt = [&](const ParsedCrl* crl) { return crl->lists(certificate); };
  const auto& accused = signersUnderValidation_;
  if (accused.empty() || std::none_of(crls.begin(), crls.end(), listsIt)) return;
  std::erase_if(crls, [&](const ParsedCrl* crl) {
    const auto signedIt = [&](const ParsedCert& signer) { return crl->isSignedBy(signer, factory()); };
    return !listsIt(crl) && std::any_of(accused.begin(), accused.end(), signedIt);
  });
}

/// A certificate that signed the CRL and is valid under the path's anchor.
std::optional<ParsedCert> PathSearch::findValidSigner(const ParsedCrl& crl, const Path& path) {
  const ByteView name = encodingOf(crl.issuer());
  for (const CertRef& extra : inquiry_.extrasNamed(name)) {
    const auto isIt = [&](const ParsedCert& link) { return sameBytes(link.record()->der(), extra->der()); };
    if (std::none_of(path.begin(), path.end(), isIt)) countSignatureCheck();
  }
  for (const ParsedCert& signer : signersOf(crl, candidates(name))) {
    if (isValidCrlSigner(signer, path.back())) return signer;
  }
  return std::nullopt;
}

/// Those of its issuer and of the CRL issuers that it names. They live as long as the inquiry.
std::vector<const ParsedCrl*> PathSearch::crlsConcerning(const ParsedCert& certificate) {
  NameList issuers = {certificate.issuer()};
  const auto points =
      extensionOf<CRL_DIST_POINTS, CRL_DIST_POINTS_free>(certificate.x509(), NID_crl_distribution_points);
  if (method_.options.indirectCrls && !addCrlIssuers(issuers, points.get())) {
    throw Refusal{Status::Malformed, certificate.record(), "too many CRL issuers"};
  }

  std::vector<const ParsedCrl*> crls;
  const auto ask = [&](const JEXDataSource& source, Inquiry::ListKind kind, const X509_NAME* issuer) {
    const auto& answer = inquiry_.revocationLists(source, kind, encodingOf(issuer));
    if (!answer)
      throw Refusal{Status::NoCrlSource, certificate.record(), "a source of CRLs cannot be reached"};
    for (auto record = answer->rbegin(); record != answer->rend(); ++record) {
      const ParsedCrl* crl = (*record)->parsed();
      if (!crl) throw Refusal{Status::Malformed, certificate.record(), "a CRL of the issuer is malformed"};
      if (X509_NAME_cmp(crl->issuer(), issuer) == 0) crls.push_back(crl);
    }
  };
  for (const SourceRef& source : method_.sources.revocation) {
    for (const X509_NAME* issuer : issuers) {
      ask(*source, Inquiry::ListKind::Crl, issuer);
      if (certificate.isCa()) ask(*source, Inquiry::ListKind::Arl, issuer);
    }
  }
  // Of the delta CRLs, and of CRLs issued within one second, libcrypto takes the first.
  std::stable_sort(crls.begin(), crls.end(),
                   [](const ParsedCrl* a, const ParsedCrl* b) { return a->isNewerThan(*b); });
  return crls;
}

std::vector<ParsedCert> PathSearch::signersOf(const ParsedCrl& crl, const std::vector<CertRef>& among) const {
  std::vector<ParsedCert> signers;
  for (const CertRef& record : among) {
    try {
      const ParsedCert& candidate = inquiry_.parsed(record);
      if (crl.isSignedBy(candidate, factory())) signers.push_back(candidate);
    } catch (const Refusal&) {  // A malformed certificate is nobody's signer.
    }
  }
  return signers;
}

/// Whether the CRL is that of another CA, which shares no more than its name with the issuer. Only a stored
/// certificate can show that. As the two might yet be one CA with two keys, a CRL that lists the certificate
/// is never set aside.
bool PathSearch::belongsToNamesake(const ParsedCrl& crl, const ParsedCert& certificate,
                                   const ParsedCert& issuer) const {
  const auto isCaOfItsOwn = [&](const ParsedCert& ca) {
    return ca.isSelfIssued() ? ca.isSelfSigned(factory()) : ca.isCa();  // Else it stands for a change of key.
  };
  if (crl.lists(certificate) || !isCaOfItsOwn(issuer)) return false;
  const std::vector<ParsedCert> signers = signersOf(crl, storedCandidates(certificate.record()->issuer()));
  return !signers.empty() && std::all_of(signers.begin(), signers.end(), isCaOfItsOwn);
}

}  // namespace jex
