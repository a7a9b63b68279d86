// The signed public key and challenge with which browsers ask for a certificate.

#include "asn1/pkcs10.h"
#include "base/scope_exit.h"
#include "jexkm/issuing.h"
#include "records/asn_text.h"
#include "runtime/frame.h"

namespace jex {
namespace {

/// A caller's output of bytes, which is asked for by giving both pointers.
struct BytesOutput {
  uint8_t** data;
  uint32_t* length;

  bool isWanted() const { return data && length; }
  void clear() const noexcept {
    if (isWanted()) clearOutputs(data, length);
  }
  // Frees a block that was already handed out and resets the outputs, so the caller is not left
  // with a dangling pointer. clear() must have run before any failure, as `*data` would otherwise
  // still hold whatever the caller left there.
  void takeBack() const noexcept {
    if (isWanted()) JEXKM_Free(*data);
    clear();
  }
};

int KMLYR_DecodeSignedPublicKeyAndChallenge(ByteView der, BytesOutput publicKey, char** challenge,
                                            BytesOutput signature) noexcept {
  return engineEntry("KMLYR_DecodeSignedPublicKeyAndChallenge()", [&] {
    if (der.empty()) return JEXKM_ERR_NULL_PARAMETER;
    // The outputs are cleared before the guard below is armed, because the guard frees what they
    // point to.
    publicKey.clear();
    signature.clear();
    clearOutputs(challenge);
    // Covers every exit before dismiss(): if copying the signature throws, the public key handed
    // out just before is freed again. The challenge needs no place here, since it is assigned last
    // and nothing after it can fail.
    ScopeExit takeBack([&] {
      publicKey.takeBack();
      signature.takeBack();
    });

    const auto spkac = decode<JEXASNSignedPublicKeyAndChallenge>(der);
    if (publicKey.isWanted())
      handOutEncoding(spkac.publicKeyAndChallenge.spki, publicKey.data, publicKey.length);
    if (signature.isWanted())
      handOutBytes(spkac.signature.get_whole_bytes(), signature.data, signature.length);
    if (challenge) {
      JEXString text;
      check(spkac.publicKeyAndChallenge.challenge.get_value_IA5(text));
      *challenge = copyText(KMLYR_GetAsString(asBytes(text))).release();
    }
    // From here on the blocks belong to the caller.
    takeBack.dismiss();
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_DecodeSignedPublicKeyAndChallenge(const uint8_t* data, uint32_t length, uint8_t** publicKey,
                                            uint32_t* publicKeyLen, char** challenge, uint8_t** signature,
                                            uint32_t* signatureLen) {
  return exportEntry("JEXKM_DecodeSignedPublicKeyAndChallenge", [&] {
    return KMLYR_DecodeSignedPublicKeyAndChallenge(bytesOrEmpty(data, length), {publicKey, publicKeyLen},
                                                   challenge, {signature, signatureLen});
  });
}
