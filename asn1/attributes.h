// The attributes of requests, keys and signers (RFC 2986, RFC 2985).
#pragma once

#include "asn1/x509.h"

namespace jex {

struct JEXASNAttribute : JEXASNSequence {
  JEXASNObjectID type;
  JEXASNAny values;  ///< The whole SET OF.
  JEX_ASN_MEMBERS(JEXASNAttribute, type, values);
};

using JEXASNAttributes = JEXASNSetOf<JEXASNAttribute>;

/// The values of an extensionRequest attribute.
using JEXASNx509ExtensionReq = JEXASNSetOf<JEXASNx509Extensions>;

}  // namespace jex
