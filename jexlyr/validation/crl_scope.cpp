// The scope of a CRL, judged as libcrypto's choice of CRLs judges it, and beyond it where RFC 5280 takes in
// more: a CRL that we pass over for its scope, where libcrypto would take it, could hide a revocation, and
// one that libcrypto passes over, where the RFC takes it, could too. The check of the path forgives
// libcrypto's complaint about the scope of such a CRL.
#include "jexlyr/validation/parsed.h"

namespace jex {
namespace {

bool hasDirectoryName(const GENERAL_NAMES* names, const X509_NAME* name) {
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* each = sk_GENERAL_NAME_value(names, i);
    if (each->type == GEN_DIRNAME && X509_NAME_cmp(each->d.directoryName, name) == 0) return true;
  }
  return false;
}

/// A name of the one is a name of the other. Relative names stand completed in `dpname`.
bool samePoint(const DIST_POINT_NAME* a, const DIST_POINT_NAME* b) {
  constexpr int kRelative = 1;
  if (!a || !b) return true;
  if (a->type == kRelative && b->type == kRelative) {
    return a->dpname && b->dpname && X509_NAME_cmp(a->dpname, b->dpname) == 0;
  }
  if (a->type == kRelative) return a->dpname && hasDirectoryName(b->name.fullname, a->dpname);
  if (b->type == kRelative) return b->dpname && hasDirectoryName(a->name.fullname, b->dpname);
  for (int i = 0; i < sk_GENERAL_NAME_num(a->name.fullname); ++i) {
    for (int j = 0; j < sk_GENERAL_NAME_num(b->name.fullname); ++j) {
      if (GENERAL_NAME_cmp(sk_GENERAL_NAME_value(a->name.fullname, i),
                           sk_GENERAL_NAME_value(b->name.fullname, j)) == 0) {
        return true;
      }
    }
  }
  return false;
}

/// A relative name of the certificate's point is relative to the CRL issuer that it names, else to its
/// issuer.
bool completeRelativeName(DIST_POINT* point, const X509* certificate) {
  const X509_NAME* base = X509_get_issuer_name(certificate);
  for (int i = 0; i < sk_GENERAL_NAME_num(point->CRLissuer); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(point->CRLissuer, i);
    if (name->type == GEN_DIRNAME) {
      base = name->d.directoryName;
      break;
    }
  }
  return DIST_POINT_set_dpname(point->distpoint, base);
}

/// RFC 5280, 6.3.3, after step (l): "If the revocation status has not been determined, repeat the process
/// above with any available CRLs not specified in a distribution point but issued by the certificate issuer.
/// For the processing of such a CRL, assume a DP with both the reasons and the cRLIssuer fields omitted and a
/// distribution point name of the certificate issuer." The issuer's alternative names that the certificate
/// gives are names of it too. libcrypto assumes no point: it takes only a CRL that names none. A certificate
/// that names points of its own is judged by them alone, as libcrypto judges it.
bool isAssumedPoint(const DIST_POINT_NAME* scope, const ParsedCert& certificate) {
  Owned<DIST_POINT_NAME, DIST_POINT_NAME_free> assumed(allocated(DIST_POINT_NAME_new()));
  auto names = extensionOf<GENERAL_NAMES, GENERAL_NAMES_free>(certificate.x509(), NID_issuer_alt_name);
  assumed->type = 0;  // A full name.
  assumed->name.fullname = names ? names.release() : allocated(sk_GENERAL_NAME_new_null());
  Owned<GENERAL_NAME, GENERAL_NAME_free> issuer(allocated(GENERAL_NAME_new()));
  GENERAL_NAME_set0_value(issuer.get(), GEN_DIRNAME, allocated(X509_NAME_dup(certificate.issuer())));
  if (!sk_GENERAL_NAME_push(assumed->name.fullname, issuer.get())) throw std::bad_alloc();
  std::ignore = issuer.release();
  return samePoint(assumed.get(), scope);
}

}  // namespace

bool ParsedCrl::covers(const ParsedCert& certificate, bool indirectCrls) const {
  const bool sameIssuer = X509_NAME_cmp(issuer(), certificate.issuer()) == 0;
  const ISSUING_DIST_POINT* scope = scope_.get();
  if (!scope) return sameIssuer;

  const int limits = (scope->onlyuser > 0) + (scope->onlyCA > 0) + (scope->onlyattr > 0);
  if (limits > 1 || scope->onlyattr > 0) return false;
  if (scope->onlyuser > 0 && certificate.isCa()) return false;
  if (scope->onlyCA > 0 && !certificate.isCa()) return false;
  const bool isIndirect = scope->indirectCRL > 0;
  if ((isIndirect || scope->onlysomereasons) && !indirectCrls) return false;  // They need extended support.
  if (!sameIssuer && !isIndirect) return false;

  if (X509_get_ext_by_NID(certificate.x509(), NID_crl_distribution_points, -1) < 0) {
    return sameIssuer && (!scope->distpoint || isAssumedPoint(scope->distpoint, certificate));
  }
  auto points =
      extensionOf<CRL_DIST_POINTS, CRL_DIST_POINTS_free>(certificate.x509(), NID_crl_distribution_points);
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    const bool fromThisIssuer = point->CRLissuer ? hasDirectoryName(point->CRLissuer, issuer()) : sameIssuer;
    if (!fromThisIssuer) continue;
    if (!completeRelativeName(point, certificate.x509())) throw std::bad_alloc();
    if (samePoint(point->distpoint, scope->distpoint)) return true;
  }
  // Without a point of the certificate that fits, only a CRL of the issuer that names no point covers it.
  return !scope->distpoint && sameIssuer;
}

}  // namespace jex
