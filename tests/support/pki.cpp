#include "support/pki.h"

#include <openssl/conf.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

#include "jexlyr/crypto/libcrypto.h"

namespace jex::test {
namespace {

using Certificate = Owned<X509, X509_free>;
using Integer = Owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using Time = Owned<ASN1_TIME, ASN1_TIME_free>;
using Config = Owned<CONF, NCONF_free>;

template <class Result>
Result must(Result result) {
  if (result) return result;
  char reason[256];
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  throw std::runtime_error(reason);
}

template <class T>
JEXBuffer encode(int (*encoder)(const T*, unsigned char**), const T* object) {
  const int size = encoder(object, nullptr);
  must(size > 0);
  JEXBuffer der(static_cast<size_t>(size));
  uint8_t* position = der.data();
  encoder(object, &position);
  return der;
}

Certificate decode(ByteView der) {
  const uint8_t* position = der.data();
  return Certificate(must(d2i_X509(nullptr, &position, static_cast<long>(der.size()))));
}

Integer integer(long value) {
  Integer number(must(ASN1_INTEGER_new()));
  must(ASN1_INTEGER_set(number.get(), value));
  return number;
}

Time day(int fromNow) { return Time(must(X509_time_adj_ex(nullptr, fromNow, 0, nullptr))); }

/// The lines stand in the section "extensions".
Config configOf(const std::string& lines) {
  const std::string text = "[extensions]\n" + lines;
  const Owned<BIO, BIO_free> input(must(BIO_new_mem_buf(text.c_str(), -1)));
  Config config(must(NCONF_new(nullptr)));
  must(NCONF_load_bio(config.get(), input.get(), nullptr) > 0);
  return config;
}

/// Self-signed without an issuer.
TestCert make(const CertSpec& spec, const TestCert* issuer) {
  static std::atomic<long> nextSerial = 1000;
  const TestKey key = spec.key ? *spec.key : TestKey::ec();
  const long serial = spec.serial ? *spec.serial : nextSerial++;

  const Certificate owner(must(X509_new()));
  X509* certificate = owner.get();
  const Certificate issuerOwner = issuer ? decode(issuer->der) : nullptr;
  X509* signer = issuer ? issuerOwner.get() : certificate;
  must(X509_set_version(certificate, X509_VERSION_3));
  must(X509_set_serialNumber(certificate, integer(serial).get()));
  must(X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                                  asBytes(spec.commonName).data(), -1, -1, 0));
  must(X509_set_issuer_name(certificate, X509_get_subject_name(signer)));
  must(X509_set1_notBefore(certificate, day(spec.fromDay).get()));
  must(X509_set1_notAfter(certificate, day(spec.untilDay).get()));
  must(X509_set_pubkey(certificate, key.get()));

  const Config config = configOf(spec.extensions);
  X509V3_CTX context{};
  X509V3_set_ctx(&context, signer, certificate, nullptr, nullptr, 0);
  X509V3_set_nconf(&context, config.get());
  must(X509V3_EXT_add_nconf(config.get(), &context, "extensions", certificate));
  must(X509_sign(certificate, (issuer ? issuer->key : key).get(), EVP_sha256()));
  return {encode(i2d_X509, certificate), key, serial};
}

const std::string kKeyIdentifiers = "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n";

}  // namespace

TestKey::TestKey(EVP_PKEY* key) : key_(must(key), EVP_PKEY_free) {}

TestKey TestKey::ec() { return TestKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }
TestKey TestKey::rsa(size_t bits) { return TestKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits)); }

TestKey TestKey::ecWithExplicitCurve() {
  TestKey key = ec();
  must(
      EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT));
  return key;
}

TestKey TestKey::dh() {
  const PkeyContext context(must(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr)));
  EVP_PKEY* key = nullptr;
  must(EVP_PKEY_keygen_init(context.get()) > 0 &&
       EVP_PKEY_CTX_set_group_name(context.get(), "ffdhe2048") > 0 &&
       EVP_PKEY_generate(context.get(), &key) > 0);
  return TestKey(key);
}

JEXBuffer TestKey::privateKeyInfo() const {
  const Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(must(EVP_PKEY2PKCS8(get())));
  return encode(i2d_PKCS8_PRIV_KEY_INFO, info.get());
}

JEXBuffer TestKey::subjectPublicKeyInfo() const { return encode(i2d_PUBKEY, get()); }

CertSpec CertSpec::with(const std::string& extension) const {
  CertSpec changed = *this;
  changed.extensions += extension + "\n";
  return changed;
}

CertSpec CertSpec::withDays(int from, int until) const {
  CertSpec changed = *this;
  changed.fromDay = from;
  changed.untilDay = until;
  return changed;
}

CertSpec CertSpec::withSerial(long number) const {
  CertSpec changed = *this;
  changed.serial = number;
  return changed;
}

CertSpec CertSpec::withKey(TestKey subjectKey) const {
  CertSpec changed = *this;
  changed.key = std::move(subjectKey);
  return changed;
}

CertSpec caSpec(const std::string& commonName) {
  return {commonName,
          kKeyIdentifiers + "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"};
}

CertSpec leafSpec(const std::string& commonName) {
  return {commonName,
          kKeyIdentifiers + "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"};
}

TestCert TestCert::selfSigned(const CertSpec& spec) { return make(spec, nullptr); }
TestCert TestCert::issue(const CertSpec& spec) const { return make(spec, this); }

JEXBuffer TestCert::crl(const CrlSpec& spec) const {
  const Certificate signer = decode(der);
  const Owned<X509_CRL, X509_CRL_free> owner(must(X509_CRL_new()));
  X509_CRL* list = owner.get();
  must(X509_CRL_set_version(list, X509_CRL_VERSION_2));
  must(X509_CRL_set_issuer_name(list, X509_get_subject_name(signer.get())));
  must(X509_CRL_set1_lastUpdate(list, day(spec.fromDay).get()));
  must(X509_CRL_set1_nextUpdate(list, day(spec.untilDay).get()));
  for (const long number : spec.revoked) {
    X509_REVOKED* entry = must(X509_REVOKED_new());
    must(X509_CRL_add0_revoked(list, entry));
    must(X509_REVOKED_set_serialNumber(entry, integer(number).get()));
    must(X509_REVOKED_set_revocationDate(entry, day(spec.fromDay).get()));
  }

  must(X509_CRL_add1_ext_i2d(list, NID_crl_number, integer(spec.number).get(), 0, 0));
  if (spec.deltaOf) must(X509_CRL_add1_ext_i2d(list, NID_delta_crl, integer(*spec.deltaOf).get(), 1, 0));
  const Config config = configOf(spec.extensions);
  X509V3_CTX context{};
  X509V3_set_ctx(&context, signer.get(), nullptr, nullptr, list, 0);
  X509V3_set_nconf(&context, config.get());
  must(X509V3_EXT_CRL_add_nconf(config.get(), &context, "extensions", list));
  must(X509_CRL_sign(list, key.get(), EVP_sha256()));
  return encode(i2d_X509_CRL, list);
}

JEXBuffer withBrokenSignature(ByteView der) {
  JEXBuffer broken(der);
  broken[broken.size() - 1] ^= 1;
  return broken;
}

}  // namespace jex::test
