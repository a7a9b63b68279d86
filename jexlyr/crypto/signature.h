// Signatures below the checks of JEXKRYUtility. Call these inside a LibcryptoScope.
#pragma once

#include "jexlyr/crypto/key_material.h"

namespace jex {

JEXBuffer sign(const KeyMaterial& privateKey, const SignatureMethod& method, ByteView data);
bool verify(const KeyMaterial& publicKey, const SignatureMethod& method, ByteView data, ByteView signature);

/// The answer of a test, to which input that cannot be read or used gives "no". Lack of memory and the
/// failure of a token say nothing about the input, and pass.
template <class Test>
bool holds(const Test& test) {
  const LibcryptoScope scope;
  try {
    if (test()) return true;
  } catch (const JEXASNException&) {
  } catch (const JEXKRYException&) {
  }
  throwIfOutOfMemory();
  return false;
}

}  // namespace jex
