// The adapter to libcrypto's path logic (RFC 5280, 6): constraints, policies and the scope of CRLs.
#pragma once

#include <vector>

#include "jexlyr/validation/manager.h"
#include "jexlyr/validation/parsed.h"

namespace jex {

/// From the end entity up.
using Path = std::vector<ParsedCert>;

/// What is at hand to tell whether one certificate is revoked.
struct RevocationEvidence {
  std::vector<const ParsedCrl*> crls;  ///< Newest first.
  /// Those of them that verify, are current and cover the certificate. libcrypto takes some of them to be out
  /// of scope (see crl_scope.cpp).
  std::vector<const ParsedCrl*> covering;
  /// Certificates outside the path that signed one of the CRLs, and are valid under the path's anchor.
  std::vector<ParsedCert> signers;
  bool hasCrlOfUnknownSigner = false;
};

struct PathToCheck {
  /// It ends at an anchor, and each of its other certificates is signed by the next.
  const Path& path;
  std::vector<RevocationEvidence> evidence;  ///< For each certificate of the path.
  const InitialPolicy& initialPolicy;
  time_t now;
};

/// Nothing when the path is valid.
std::optional<Refusal> checkPath(const PathToCheck& subject, const JEXVALMethod& method);

}  // namespace jex
