// Keys and signed objects, as they arrive from outside. The input is a public key, a private key and a
// certificate, one after the other.
#include "asn1/reader.h"
#include "jexlyr/crypto/utility.h"

using namespace jex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    JEXASNCBuffer input({data, size});
    const auto publicKey = JEXKRYKey::fromPublicKeyInfo(input.take().encoding);
    const auto privateKey = JEXKRYKey::fromPrivateKeyInfo(input.take().encoding);
    JEXKRYUtility::getKeySizeInBits(publicKey);
    JEXKRYUtility::getKeySizeInBits(privateKey);
    JEXKRYUtility::checkKeyPair({publicKey, privateKey});
    JEXKRYUtility::isSignedBy(input.rest(), publicKey);
    JEXKRYUtility::isSelfSigned(input.rest());

    JEXASNCBuffer certificate = input.enter();
    certificate.take();
    JEXKRYUtility::signData(privateKey, certificate.take().encoding, {});
  } catch (const JEXException&) {  // Refusing is right.
  }
  return 0;
}
