#include "bench/corpus.h"

#include <filesystem>
#include <future>

#include "asn1/reader.h"
#include "base/file.h"
#include "bench/openssl_support.h"

namespace jex::bench::corpus {
namespace {

namespace fs = std::filesystem;

enum class Role { Authority, Server };

struct Subject {
  Pkey key;
  Certificate certificate;
};

void fillName(X509_NAME* name, const std::string& commonName) {
  for (const auto& [field, value] : {std::pair{"C", "US"}, {"O", "Example"}, {"CN", commonName.c_str()}}) {
    expect(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, asBytes(value).data(), -1, -1, 0));
  }
}

/// Self-signed when there is no `issuer`.
Subject certify(const std::string& commonName, Pkey key, Role role, const Subject* issuer) {
  Subject subject{std::move(key), Certificate(allocated(X509_new()))};
  const Subject& signer = issuer ? *issuer : subject;
  X509* certificate = subject.certificate.get();

  constexpr int kSerialBits = 159;
  const BigNumber serial(allocated(BN_new()));
  expect(BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) &&
         BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)));
  fillName(X509_get_subject_name(certificate), commonName);
  expect(X509_set_issuer_name(certificate, X509_get_subject_name(signer.certificate.get())));
  expect(X509_set_version(certificate, X509_VERSION_3) && X509_set_pubkey(certificate, subject.key.get()));
  expect(X509_gmtime_adj(X509_getm_notBefore(certificate), -kSecondsPerDay) &&
         X509_gmtime_adj(X509_getm_notAfter(certificate), 3649 * kSecondsPerDay));

  const bool authority = role == Role::Authority;
  addExtensions(certificate, signer.certificate.get(),
                {{NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE"},
                 {NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
                 {NID_subject_key_identifier, "hash"},
                 {NID_authority_key_identifier, "keyid:always"}});
  if (!authority) {
    addExtensions(certificate, signer.certificate.get(),
                  {{NID_subject_alt_name, ("DNS:" + commonName).c_str()}, {NID_ext_key_usage, "serverAuth"}});
  }
  expect(X509_sign(certificate, signer.key.get(), EVP_sha256()) > 0);
  return subject;
}

JEXBuffer makeRequest() {
  const Pkey key = newRsaKey();
  const Request request(allocated(X509_REQ_new()));
  fillName(X509_REQ_get_subject_name(request.get()), "request.example.com");
  expect(X509_REQ_set_pubkey(request.get(), key.get()) &&
         X509_REQ_sign(request.get(), key.get(), EVP_sha256()) > 0);
  return encode(i2d_X509_REQ, request.get());
}

/// The folder gets its name last, so that an interrupted run leaves no half of a corpus.
void generate(const fs::path& folder) {
  const fs::path draft = scratchFile("corpus");
  fs::create_directory(draft);
  const auto write = [&](const std::string& name, ByteView der) {
    expect(writeFile(draft / name, der) == WriteResult::Written);
  };
  const auto keep = [&](const std::string& name, Subject subject) {
    write(name + ".der", encode(i2d_X509, subject.certificate.get()));
    return subject;
  };

  const Subject top = keep("root", certify("Root CA", newRsaKey(), Role::Authority, nullptr));
  const Subject issuer = keep("inter", certify("Intermediate CA", newRsaKey(), Role::Authority, &top));
  for (size_t i = 0; i < kLeafCount; ++i) {
    keep(leafName(i), certify(leafName(i) + ".example.com", newEcKey(), Role::Server, &issuer));
  }
  write("leaf.csr", makeRequest());
  fs::rename(draft, folder);
}

/// Many certificates in one file, one after the other, made in `kWorkers` threads.
JEXBuffer makeStored() {
  constexpr size_t kWorkers = 4;
  const auto newEcKey = [] { return Pkey(allocated(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"))); };
  const Subject issuer = certify("Store Filler CA", newEcKey(), Role::Authority, nullptr);
  std::vector<std::future<JEXBuffer>> parts;
  for (size_t worker = 0; worker < kWorkers; ++worker) {
    parts.push_back(std::async(std::launch::async, [&, worker] {
      JEXBuffer part;
      for (size_t i = worker; i < kStoredCount; i += kWorkers) {
        const std::string name = "stored-" + std::to_string(i) + ".example.com";
        const Subject subject = certify(name, newEcKey(), Role::Server, &issuer);
        part.append(encode(i2d_X509, subject.certificate.get()));
      }
      return part;
    }));
  }
  JEXBuffer all;
  for (auto& part : parts) all.append(part.get());
  return all;
}

/// One file of DER certificates, one after the other.
JEXBuffer makeFillers() {
  const Subject authority = certify("Filler CA", newEcKey(), Role::Authority, nullptr);
  JEXBuffer all;
  for (size_t i = 0; i < kFillerCount; ++i) {
    all.append(encode(
        i2d_X509,
        certify(fillerName(i) + ".example.com", newEcKey(), Role::Server, &authority).certificate.get()));
  }
  return all;
}

/// The certificates of a file of makeFillers().
std::vector<JEXBuffer> splitCertificates(ByteView all) {
  constexpr size_t kHeaderSize = 4;  // SEQUENCE, and a length in two bytes.
  std::vector<JEXBuffer> certificates;
  while (!all.empty()) {
    expect(all.size() >= kHeaderSize && all[0] == 0x30 && all[1] == 0x82);
    const size_t size = kHeaderSize + (size_t{all[2]} << 8 | all[3]);
    expect(size <= all.size());
    certificates.emplace_back(all.first(size));
    all = all.subspan(size);
  }
  return certificates;
}

JEXBuffer load(const std::string& name) {
  JEXBuffer der;
  expectOk(JEXUtility::readBinaryFile(file(name), der));
  return der;
}

}  // namespace

const JEXBuffer& root() {
  static const JEXBuffer der = load("root.der");
  return der;
}

const JEXBuffer& intermediate() {
  static const JEXBuffer der = load("inter.der");
  return der;
}

const std::vector<JEXBuffer>& leaves() {
  static const auto all = [] {
    std::vector<JEXBuffer> ders(kLeafCount);
    for (size_t i = 0; i < kLeafCount; ++i) ders[i] = load(leafName(i) + ".der");
    return ders;
  }();
  return all;
}

const std::vector<JEXBuffer>& fillers() {
  static const auto all = [] {
    const std::string path = BENCH_DATA_DIR "/fillers.der";
    if (!fs::exists(path)) expect(writeFile(path, makeFillers()) == WriteResult::Written);
    JEXBuffer content;
    expectOk(JEXUtility::readBinaryFile(path, content));
    auto certificates = splitCertificates(content);
    expect(certificates.size() == kFillerCount);
    return certificates;
  }();
  return all;
}

const JEXBuffer& request() {
  static const JEXBuffer der = load("leaf.csr");
  return der;
}

std::span<const JEXBuffer> stored(size_t count) {
  static const auto all = [] {
    const std::string path = BENCH_DATA_DIR "/stored.der";
    JEXBuffer file;
    if (!fs::exists(path)) {
      file = makeStored();
      expect(writeFile(path, file) == WriteResult::Written);
    }
    expectOk(JEXUtility::readBinaryFile(path, file));
    std::vector<JEXBuffer> ders;
    ders.reserve(kStoredCount);
    JEXASNCBuffer reader(file);
    for (AsnElement certificate; !reader.at_end();) {
      expect(reader.read(certificate) == AsnStatus::Ok);
      ders.emplace_back(certificate.encoding);
    }
    expect(ders.size() == kStoredCount);
    return ders;
  }();
  expect(count <= all.size());
  return std::span(all).first(count);
}

std::string leafName(size_t index) { return "leaf-" + std::to_string(100000 + index).substr(1); }

std::string fillerName(size_t index) { return "filler-" + std::to_string(1000000 + index).substr(1); }

std::string file(const std::string& name) {
  const fs::path folder = BENCH_DATA_DIR "/corpus";
  if (!fs::exists(folder)) generate(folder);
  return folder / name;
}

}  // namespace jex::bench::corpus
