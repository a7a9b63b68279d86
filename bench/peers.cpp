/*
 * Times plain OpenSSL, bare RSA, key derivation and a synced file append, as figures to set the
 * library's own operations against. Each Operation pairs a name with a function that prepares its
 * inputs and then has a step timed over many rounds, so that the preparation stays outside the
 * step. Some steps are also offered to other benchmarks, which can run them beside their own.
 * Chains are checked against the corpus's root, while signing uses RSA keys made on the spot.
 */
#include "bench/peers.h"

#include <fcntl.h>
#include <openssl/decoder.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "base/file.h"
#include "bench/corpus.h"
#include "bench/openssl_support.h"

namespace jex::bench {
namespace {

Certificate decodeCertificate(ByteView der) { return Certificate(decode(d2i_X509, der)); }

const Operation opensslDecode(kOpensslDecode, [] {
  const ByteView der = corpus::intermediate();
  return medianTime([&](size_t) { decodeCertificate(der); });
});

void readFields(const X509* certificate) {
  // The names and the serial number are printed to memory, so that the round pays for turning them
  // into text and not just for reaching them.
  const Owned<BIO, BIO_free> text(allocated(BIO_new(BIO_s_mem())));
  for (const X509_NAME* name : {X509_get_subject_name(certificate), X509_get_issuer_name(certificate)}) {
    expect(X509_NAME_print_ex(text.get(), name, 0, XN_FLAG_RFC2253) > 0);
  }
  expect(i2a_ASN1_INTEGER(text.get(), X509_get0_serialNumber(certificate)) > 0);
  for (const ASN1_TIME* time : {X509_get0_notBefore(certificate), X509_get0_notAfter(certificate)}) {
    tm fields;
    expect(ASN1_TIME_to_tm(time, &fields));
  }
  expect(EVP_PKEY_get_bits(X509_get0_pubkey(certificate)) > 0);
  for (int i = 0; i < X509_get_ext_count(certificate); ++i) {
    X509_EXTENSION* extension = X509_get_ext(certificate, i);
    expect(OBJ_obj2nid(X509_EXTENSION_get_object(extension)) && X509_EXTENSION_get_data(extension));
  }
}

const Operation opensslParse(kOpensslParse, [] {
  const auto& leaves = corpus::leaves();
  return medianTime([&](size_t i) { readFields(decodeCertificate(leaves[i % leaves.size()]).get()); });
});

// Frees the stack but not the certificates in it, which have owners of their own. It is a function
// because sk_X509_free is a macro and cannot be a template argument.
void freeStack(STACK_OF(X509) * stack) { sk_X509_free(stack); }

/// Decodes the intermediate and the leaf of round `i`, and validates them against `store`.
void validateChain(X509_STORE* store, size_t i) {
  const auto& leaves = corpus::leaves();
  const Certificate issuer = decodeCertificate(corpus::intermediate());
  const Certificate leaf = decodeCertificate(leaves[i % leaves.size()]);
  // The stack takes no reference to what is pushed. Declared after `issuer` and before `context`,
  // it is destroyed before the certificate it points to and after the context that uses it.
  const Owned<STACK_OF(X509), freeStack> untrusted(allocated(sk_X509_new_null()));
  expect(sk_X509_push(untrusted.get(), issuer.get()));
  const Owned<X509_STORE_CTX, X509_STORE_CTX_free> context(allocated(X509_STORE_CTX_new()));
  expect(X509_STORE_CTX_init(context.get(), store, leaf.get(), untrusted.get()));
  expect(X509_verify_cert(context.get()) == 1);
}

const Operation opensslChain(kOpensslChain, [] {
  const Owned<X509_STORE, X509_STORE_free> store(allocated(X509_STORE_new()));
  // The store takes its own reference, so the temporary certificate may go at the end of the
  // statement.
  expect(X509_STORE_add_cert(store.get(), decodeCertificate(corpus::root()).get()));
  return medianTime([&](size_t i) { validateChain(store.get(), i); });
});

/// Every thread validates 1,000 chains against a store of its own, each as kOpensslChain does.
Turn opensslChainsInThreads(size_t count) {
  constexpr size_t kChainsPerThread = 1000;
  const auto stores = std::make_shared<std::vector<Owned<X509_STORE, X509_STORE_free>>>();
  for (size_t i = 0; i < count; ++i) {
    const auto& store = stores->emplace_back(allocated(X509_STORE_new()));
    expect(X509_STORE_add_cert(store.get(), decodeCertificate(corpus::root()).get()));
  }
  return Turn([stores](size_t) {
    std::vector<std::future<void>> threads;
    for (const auto& store : *stores) {
      // The capture refers to the store in the vector, which the step keeps alive, and the threads
      // are waited for before the step returns.
      threads.push_back(std::async(std::launch::async, [&] {
        for (size_t i = 0; i < kChainsPerThread; ++i) validateChain(store.get(), i);
      }));
    }
    // Waits for the thread, and passes on an exception thrown in it.
    for (auto& thread : threads) thread.get();
  });
}

const Operation opensslOneThread(kOpensslChainsInOneThread,
                                 [] { return medianTime(opensslChainsInThreads(1)); });
const Operation opensslFourThreads(kOpensslChainsInFourThreads, {{kOpensslChainsInOneThread}}, [] {
  // The work grows with the threads, 4,000 chains against 1,000, so with perfect scaling both rows
  // would take the same time.
  return medianTimeAtSizes(opensslChainsInThreads, 4, kOpensslChainsInOneThread, 1);
});

JEXBuffer issue(ByteView requestDer, uint64_t serial, X509* issuer, EVP_PKEY* issuerKey) {
  const Request request(decode(d2i_X509_REQ, requestDer));
  // Borrowed from the request, which must stay alive while the key is used.
  EVP_PKEY* subjectKey = X509_REQ_get0_pubkey(request.get());
  // The request is signed with the key it carries, so this shows that the requester holds the
  // private key. The result may be negative on an error, hence the comparison with 1.
  expect(X509_REQ_verify(request.get(), subjectKey) == 1);

  const Certificate owner(allocated(X509_new()));
  X509* certificate = owner.get();
  expect(X509_set_version(certificate, X509_VERSION_3) && X509_set_pubkey(certificate, subjectKey));
  expect(ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial));
  expect(X509_set_subject_name(certificate, X509_REQ_get_subject_name(request.get())) &&
         X509_set_issuer_name(certificate, X509_get_subject_name(issuer)));
  expect(X509_gmtime_adj(X509_getm_notBefore(certificate), 0) &&
         X509_gmtime_adj(X509_getm_notAfter(certificate), 365 * kSecondsPerDay));
  // The public key must be set by now, as "hash" is computed from it; "keyid" is taken from the
  // issuer's certificate. Signing comes last because the signature covers the extensions too.
  addExtensions(certificate, issuer,
                {{NID_basic_constraints, "critical,CA:FALSE"},
                 {NID_key_usage, "critical,digitalSignature"},
                 {NID_subject_key_identifier, "hash"},
                 {NID_authority_key_identifier, "keyid"}});
  expect(X509_sign(certificate, issuerKey, EVP_sha256()) > 0);
  return encode(i2d_X509, certificate);
}

const Operation opensslIssue(kOpensslIssue, [] {
  const Certificate issuer = decodeCertificate(corpus::intermediate());
  const Pkey key = newRsaKey();  // Costs the same as the intermediate's own, which the corpus lacks.
  // Serial numbers start at 1 and differ from round to round. The signature does not match the
  // issuer's certificate, but nothing here verifies it.
  return medianTime([&](size_t i) { issue(corpus::request(), i + 1, issuer.get(), key.get()); });
});

/// The decoder is made once, as by a program that loads many keys: made for each key, as d2i_AutoPrivateKey()
/// makes it, it costs ten times the decoding itself, and would make the floor easy to beat.
class KeyDecoder {
 public:
  KeyDecoder() = default;
  KeyDecoder(const KeyDecoder&) = delete;  // The context holds the address of `decoded_`.
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  Pkey decode(ByteView der) {
    // The decoder moves the pointer and lowers the size as it reads, so it gets local copies of
    // them.
    const uint8_t* bytes = der.data();
    size_t size = der.size();
    // Cleared first, so that the check below cannot take an earlier key for a new one. The
    // exchange then leaves the caller as the key's one owner.
    decoded_ = nullptr;
    expect(OSSL_DECODER_from_data(context_.get(), &bytes, &size) == 1 && decoded_);
    return Pkey(std::exchange(decoded_, nullptr));
  }

 private:
  EVP_PKEY* decoded_ = nullptr;  // Where the context puts each key.
  // Naming the encoding, structure and key type up front spares the context trying others; it
  // decodes RSA keys in PKCS#8 form and no other kind.
  Owned<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free> context_{allocated(OSSL_DECODER_CTX_new_for_pkey(
      &decoded_, "DER", "PrivateKeyInfo", "RSA", EVP_PKEY_KEYPAIR, nullptr, nullptr))};
};

JEXBuffer toBeSigned(X509* certificate) {
  uint8_t* bytes = nullptr;
  const ScopeExit release([&] { OPENSSL_free(bytes); });
  // Encodes the part of a certificate that gets signed. The function takes a certificate that is
  // not const, so encode() does not fit it.
  const int size = i2d_re_X509_tbs(certificate, &bytes);
  expect(size > 0);
  return JEXBuffer(ByteView(bytes, size));
}

}  // namespace

Step freshKeyFirstSign() {
  struct Floor {
    JEXBuffer keyDer;
    JEXBuffer tbs;
    KeyDecoder decoder;
  };
  const Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
      allocated(EVP_PKEY2PKCS8(newRsaKey().get())));
  // Key, data and decoder are prepared once and shared with the step, since a Floor cannot be
  // copied. A round then decodes the key anew, so that its signature includes the set-up that
  // OpenSSL otherwise keeps with a key after its first use.
  const auto floor = std::make_shared<Floor>(encode(i2d_PKCS8_PRIV_KEY_INFO, info.get()),
                                             toBeSigned(decodeCertificate(corpus::intermediate()).get()));
  return [floor](size_t) {
    const Pkey key = floor->decoder.decode(floor->keyDer);
    const Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(allocated(EVP_MD_CTX_new()));
    // A signature by a 2048-bit key takes 256 bytes. `size` goes in as the room available and
    // comes out as the length written.
    uint8_t signature[256];
    size_t size = sizeof signature;
    expect(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestSign(context.get(), signature, &size, floor->tbs.data(), floor->tbs.size()) == 1);
  };
}

namespace {

const Operation opensslFreshKeySign(kOpensslFreshKeySign, [] { return medianTime(freshKeyFirstSign()); });

// RSA with as little around it as possible: the contexts are set up once, so that a call costs a
// hash of 512 bytes and one operation with the key.
class BareRsa {
 public:
  BareRsa() {
    expect(EVP_PKEY_sign_init(signer_.get()) == 1 && EVP_PKEY_verify_init(verifier_.get()) == 1);
    for (EVP_PKEY_CTX* context : {signer_.get(), verifier_.get()}) {
      expect(EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1);
    }
    // Gives verify() a signature to check, and gets the key's first-use set-up out of the way
    // before any round.
    sign();
  }

  void sign() {
    size_t size = sizeof signature_;
    expect(EVP_PKEY_sign(signer_.get(), signature_, &size, hash(), sizeof digest_) == 1);
  }
  void verify() {
    expect(EVP_PKEY_verify(verifier_.get(), signature_, sizeof signature_, hash(), sizeof digest_) == 1);
  }

 private:
  const uint8_t* hash() { return SHA256(message_, sizeof message_, digest_); }

  // Declared before the contexts, whose initialisers use it.
  Pkey key_ = newRsaKey();
  PkeyContext signer_{allocated(EVP_PKEY_CTX_new(key_.get(), nullptr))};
  PkeyContext verifier_{allocated(EVP_PKEY_CTX_new(key_.get(), nullptr))};
  uint8_t message_[512]{}, digest_[SHA256_DIGEST_LENGTH]{}, signature_[256]{};
};

const Operation bareVerifyTwice(kBareVerifyTwice, [] {
  BareRsa keys[2];
  return medianTime([&](size_t) {
    // A round is two verifications, one with each key, so its time is to be read as that of the
    // pair.
    for (BareRsa& key : keys) key.verify();
  });
});

const Operation bareSign(kBareSign, [] {
  BareRsa key;
  return medianTime([&](size_t) { key.sign(); });
});

const Operation bareSync(kBareSync, [] {
  const FileDescriptor log(open(scratchFile("appended").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
  const std::string block(1024, 'x');
  // Each round makes the file 1,024 bytes longer, so fdatasync() has to bring the new size to the
  // disk as well as the data.
  return medianTime([&](size_t) { expect(log.writeAll(asBytes(block)) && fdatasync(log.get()) == 0); });
});

// The 32 bytes derived are exactly one SHA-256 block, so the iterations are run through once; one
// byte more would double the work. The password's length of -1 has OpenSSL measure the string.
Step derivation(int iterations) {
  return [iterations](size_t) {
    uint8_t salt[16]{}, key[32];
    expect(PKCS5_PBKDF2_HMAC("benchmark-password", -1, salt, sizeof salt, iterations, EVP_sha256(),
                             sizeof key, key));
  };
}

}  // namespace

Step bareKdf() { return derivation(100'000); }
Step bareStrongKdf() { return derivation(600'000); }
Step bareKdfAtBound() { return derivation(10'000'000); }
Step bareForeignKdf() { return derivation(2'000'000); }

namespace {

const Operation bareKdfRow(kBareKdf, [] { return medianTime(bareKdf()); });
const Operation bareStrongKdfRow(kBareStrongKdf, [] { return medianTime(bareStrongKdf()); });
const Operation bareKdfAtBoundRow(kBareKdfAtBound, [] {
  // With 10,000,000 iterations, a round costs a hundred times one of bareKdf(), so the number of
  // rounds is fixed at a low one.
  constexpr size_t kRounds = 3;  // Of seconds each.
  return medianTimeOf(kRounds, bareKdfAtBound());
});
const Operation bareForeignKdfRow(kBareForeignKdf, [] { return medianTime(bareForeignKdf()); });

}  // namespace
}  // namespace jex::bench
