// PKCS#12 files from elsewhere, whose every key has a key derivation of its own: importing a large keystore,
// a file whose every certificate has a safe of its own, a file at its budget, and the uses of a key once its
// file is open.
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "base/file.h"
#include "bench/database.h"
#include "bench/openssl_support.h"
#include "bench/peers.h"

namespace jex::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kKeystoreKeys = 1000;
constexpr int kKeytoolIterations = 10'000;

void freeBags(STACK_OF(PKCS12_SAFEBAG) * bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
void freeSafes(STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
using Bags = Owned<STACK_OF(PKCS12_SAFEBAG), freeBags>;
using Safes = Owned<STACK_OF(PKCS7), freeSafes>;
using Pkcs12 = Owned<PKCS12, PKCS12_free>;

struct Entry {
  Pkey key;
  Certificate certificate;
};

/// `key` and a certificate that it signed itself, as keytool -genkeypair makes them.
Entry selfSigned(const std::string& name, Pkey key) {
  Entry entry{std::move(key), Certificate(allocated(X509_new()))};
  X509* certificate = entry.certificate.get();
  expect(X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                                    asBytes(name).data(), -1, -1, 0));
  expect(X509_set_issuer_name(certificate, X509_get_subject_name(certificate)));
  expect(ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), std::hash<std::string>()(name)));
  expect(X509_gmtime_adj(X509_getm_notBefore(certificate), 0) &&
         X509_gmtime_adj(X509_getm_notAfter(certificate), 90 * kSecondsPerDay));
  expect(X509_set_version(certificate, X509_VERSION_3) && X509_set_pubkey(certificate, entry.key.get()));
  expect(X509_sign(certificate, entry.key.get(), EVP_sha256()) > 0);
  return entry;
}

std::vector<Entry> newEntries(size_t count) {
  const size_t workers = std::max(1U, std::min(6U, std::thread::hardware_concurrency()));
  std::vector<std::future<std::vector<Entry>>> shares;
  for (size_t worker = 0; worker < workers; ++worker) {
    shares.push_back(std::async(std::launch::async, [=] {
      std::vector<Entry> entries;
      for (size_t i = worker; i < count; i += workers)
        entries.push_back(selfSigned("entry " + std::to_string(i), newRsaKey()));
      return entries;
    }));
  }
  std::vector<std::vector<Entry>> made;
  for (auto& share : shares) made.push_back(share.get());
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) entries.push_back(std::move(made[i % workers][i / workers]));
  return entries;
}

JEXBuffer derOf(const PKCS12* file) { return encode(i2d_PKCS12, file); }

void name(PKCS12_SAFEBAG* bag, const std::string& friendlyName, std::string keyId) {
  expect(
      PKCS12_add_friendlyname_utf8(bag, friendlyName.c_str(), -1) &&
      PKCS12_add_localkeyid(bag, reinterpret_cast<uint8_t*>(keyId.data()), static_cast<int>(keyId.size())));
}

/// As Java's keytool writes one: each key in a shrouded bag of its own under PBES2 (PBKDF2-HMAC-SHA256,
/// AES-256-CBC) with its own salt, the certificates in one safe under the same scheme, every bag with a
/// friendlyName and a localKeyId, and a SHA-256 MAC; all at 10,000 iterations.
JEXBuffer keytoolKeystore(size_t count) {
  const std::vector<Entry> entries = newEntries(count);
  const Bags keyBags(allocated(sk_PKCS12_SAFEBAG_new_null()));
  const Bags certificateBags(allocated(sk_PKCS12_SAFEBAG_new_null()));
  for (size_t i = 0; i < count; ++i) {
    const std::string alias = "entry " + std::to_string(i);
    const std::string keyId = "Time " + std::to_string(1'798'578'272'258 + i);
    STACK_OF(PKCS12_SAFEBAG)* keys = keyBags.get();
    STACK_OF(PKCS12_SAFEBAG)* certificates = certificateBags.get();
    PKCS12_SAFEBAG* key = PKCS12_add_key_ex(&keys, entries[i].key.get(), 0, kKeytoolIterations,
                                            NID_aes_256_cbc, kPassword, nullptr, nullptr);
    PKCS12_SAFEBAG* certificate = PKCS12_add_cert(&certificates, entries[i].certificate.get());
    expect(key && certificate);
    name(key, alias, keyId);
    name(certificate, alias, keyId);
  }
  const Safes safes(allocated(sk_PKCS7_new_null()));
  for (PKCS7* safe : {PKCS12_pack_p7data(keyBags.get()),
                      PKCS12_pack_p7encdata_ex(NID_aes_256_cbc, kPassword, -1, nullptr, 0, kKeytoolIterations,
                                               certificateBags.get(), nullptr, nullptr)}) {
    expect(safe && sk_PKCS7_push(safes.get(), safe));
  }
  const Pkcs12 file(allocated(PKCS12_add_safes(safes.get(), 0)));
  expect(PKCS12_set_mac(file.get(), kPassword, -1, nullptr, 0, kKeytoolIterations, EVP_sha256()));
  return derOf(file.get());
}

/// Made on first use, which takes a minute, and kept in the build folder.
const std::string& keystoreFile() {
  static const std::string path = [] {
    const fs::path kept = BENCH_DATA_DIR "/foreign/keytool-1000.p12";
    if (!fs::exists(kept)) {
      const std::string draft = scratchFile("keytool.p12");
      expect(writeFile(draft, keytoolKeystore(kKeystoreKeys)) == WriteResult::Written);
      fs::create_directories(kept.parent_path());
      fs::rename(draft, kept);
    }
    return kept.string();
  }();
  return path;
}

/// Of one key and certificates that it signed itself, as certtool --to-p12 writes them with its defaults:
/// each certificate in a safe of its own, the key in another, and the MAC, all at 600,000 iterations. Made
/// with certtool on first use, which takes a few seconds, and kept in the build folder.
const std::string& certtoolFile() {
  static const std::string path = [] {
    constexpr size_t kCertificates = 80;
    const fs::path kept = BENCH_DATA_DIR "/foreign/certtool-80.p12";
    if (fs::exists(kept)) return kept.string();
    const std::string keyFile = scratchFile("certtool.key");
    const std::string chainFile = scratchFile("certtool.pem");
    const std::string draft = scratchFile("certtool.p12");
    {
      const Owned<FILE, fclose> key(allocated(fopen(keyFile.c_str(), "w")));
      const Owned<FILE, fclose> chain(allocated(fopen(chainFile.c_str(), "w")));
      for (size_t i = 0; i < kCertificates; ++i) {
        const Entry entry = selfSigned("certificate " + std::to_string(i),
                                       Pkey(allocated(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"))));
        expect(PEM_write_X509(chain.get(), entry.certificate.get()));
        if (i == 0)
          expect(PEM_write_PrivateKey(key.get(), entry.key.get(), nullptr, nullptr, 0, nullptr, nullptr));
      }
    }
    const std::string command = "certtool --to-p12 --load-privkey " + keyFile + " --load-certificate " +
                                chainFile + " --p12-name server --password " + kPassword +
                                " --outder --outfile " + draft + " >/dev/null 2>&1";
    expect(std::system(command.c_str()) == 0);
    fs::create_directories(kept.parent_path());
    fs::rename(draft, kept);
    return kept.string();
  }();
  return path;
}

/// What `openssl pkcs12 -nodes` does with a file, short of printing it.
void readAsOpenssl(ByteView der, size_t expectedKeys) {
  const Pkcs12 file(decode(d2i_PKCS12, der));
  expect(PKCS12_verify_mac(file.get(), kPassword, -1));
  const Safes safes(allocated(PKCS12_unpack_authsafes(file.get())));
  size_t keys = 0;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    const bool encrypted = OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted;
    const Bags bags(
        allocated(encrypted ? PKCS12_unpack_p7encdata(safe, kPassword, -1) : PKCS12_unpack_p7data(safe)));
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
      if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
        const Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
            allocated(PKCS12_decrypt_skey(bag, kPassword, -1)));
        expect(Pkey(allocated(EVP_PKCS82PKEY(info.get()))) != nullptr);
        ++keys;
      } else {
        expect(Certificate(allocated(PKCS12_SAFEBAG_get1_cert(bag))) != nullptr);
      }
    }
  }
  expect(keys == expectedKeys);
}

constexpr size_t kKeystoreRounds = 3;  // Of seconds each.

Step readingAsOpenssl(const std::string& file, size_t keys) {
  const auto der = std::make_shared<JEXBuffer>();
  expectOk(JEXUtility::readBinaryFile(file, *der));
  return [der, keys](size_t) { readAsOpenssl(*der, keys); };
}

Step readingKeystoreAsOpenssl() { return readingAsOpenssl(keystoreFile(), kKeystoreKeys); }
Step readingCerttoolFileAsOpenssl() { return readingAsOpenssl(certtoolFile(), 1); }

const Operation opensslReadKeystore(kOpensslReadKeystore,
                                    [] { return medianTimeOf(kKeystoreRounds, readingKeystoreAsOpenssl()); });

const Operation importKeystore("JEXKM_ImportKeysFromPFXFile, keystore of 1,000 foreign keys",
                               {{kOpensslReadKeystore, 1.5}, {kBareKdfAtBound}}, [] {
                                 return medianTimeBesideOf(
                                     kKeystoreRounds, importingFile(keystoreFile()),
                                     {{kOpensslReadKeystore, readingKeystoreAsOpenssl()}});
                               });

const Operation opensslReadCerttoolFile(kOpensslReadCerttoolFile, [] {
  return medianTimeOf(kKeystoreRounds, readingCerttoolFileAsOpenssl());
});

// Each of its 80 safes costs a derivation at 600,000 iterations, which the file's size pays for.
const Operation importCerttoolFile("JEXKM_ImportKeysFromPFXFile, certtool's file of 80 certificates",
                                   {{kOpensslReadCerttoolFile, 1.5}}, [] {
                                     return medianTimeBesideOf(
                                         kKeystoreRounds, importingFile(certtoolFile()),
                                         {{kOpensslReadCerttoolFile, readingCerttoolFileAsOpenssl()}});
                                   });

/// As `openssl pkcs12 -export -nomaciter -certpbe NONE` writes one key, with an EC key.
std::string foreignFile(const std::string& fileName, int iterations) {
  const Entry entry =
      selfSigned("foreign", Pkey(allocated(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"))));
  const Pkcs12 file(allocated(PKCS12_create(kPassword, "foreign", entry.key.get(), entry.certificate.get(),
                                            nullptr, NID_aes_256_cbc, -1, iterations, 1, 0)));
  const std::string path = scratchFile(fileName);
  expect(writeFile(path, derOf(file.get())) == WriteResult::Written);
  return path;
}

// One key at nearly the bound, which is the most that any file may ask of one key.
const Operation importAtBudget("JEXKM_ImportKeysFromPFXFile, a file at its budget", {{kBareKdfAtBound, 1.3}},
                               [] {
                                 constexpr size_t kRounds = 3;
                                 return medianTimeBesideOf(
                                     kRounds, importingFile(foreignFile("at-budget.p12", 9'990'000)),
                                     {{kBareKdfAtBound, bareKdfAtBound()}});
                               });

Duration timeOfSigningWithForeignKey() {
  JEXKM_DB_HANDLE db = 0;
  expectOk(JEXKM_OpenKeyDb(foreignFile("foreign.p12", 2'000'000).c_str(), kPassword, &db));
  const Step sign = [&](size_t) {
    uint8_t* request = nullptr;
    uint32_t length = 0;
    expectOk(JEXKM_ReCreateCertReqSig(db, "foreign", JEXKM_SIG_ECDSA_SHA256, nullptr, &request, &length));
    JEXKM_Free(request);
  };
  const Duration time = medianTimeBeside(sign, {{kBareForeignKdf, bareForeignKdf()}});
  JEXKM_CloseKeyDb(db);
  return time;
}

const Operation useForeignKey("A signature with a foreign key of 2,000,000 iterations, once open",
                              {{kBareForeignKdf, 0.05}}, timeOfSigningWithForeignKey);

}  // namespace
}  // namespace jex::bench
