// OpenSSL as an ordinary program uses it, with its default context: for the corpus and the peers.
#pragma once

#include <openssl/x509v3.h>

#include <initializer_list>

#include "base/scope_exit.h"
#include "bench/frame.h"
#include "jexlyr/crypto/libcrypto.h"

namespace jex::bench {

using Certificate = Owned<X509, X509_free>;
using Request = Owned<X509_REQ, X509_REQ_free>;

inline constexpr long kSecondsPerDay = 86400;

inline Pkey newRsaKey() { return Pkey(allocated(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}))); }
inline Pkey newEcKey() { return Pkey(allocated(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"))); }

template <class T>
T* decode(T* (*d2i)(T**, const uint8_t**, long), ByteView der) {
  const uint8_t* bytes = der.data();
  T* object = d2i(nullptr, &bytes, static_cast<long>(der.size()));
  expect(object);
  return object;
}

template <class T>
JEXBuffer encode(int (*i2d)(const T*, uint8_t**), const T* object) {
  uint8_t* bytes = nullptr;
  const ScopeExit release([&] { OPENSSL_free(bytes); });
  const int size = i2d(object, &bytes);
  expect(size > 0);
  return JEXBuffer(ByteView(bytes, size));
}

/// Each extension is an identifier and a value in the syntax of x509v3_config(5).
inline void addExtensions(X509* certificate, X509* issuer,
                          std::initializer_list<std::pair<int, const char*>> extensions) {
  X509V3_CTX context{};
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    const Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    expect(extension && X509_add_ext(certificate, extension.get(), -1));
  }
}

}  // namespace jex::bench
