// Eight threads mix their calls. `./run check` also runs this under ThreadSanitizer.

#include <array>
#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "support/items.h"

namespace jex::test {
namespace {

using testing::AnyOf;
using testing::IsSupersetOf;

constexpr size_t kThreads = 8;
constexpr int kRounds = 12;
constexpr size_t kKinds = std::size(kDatabaseKinds);

constexpr Code kOk{JEXKM_OK};
constexpr Code kBusy{JEXKM_ERR_DATABASE_BUSY};
constexpr Code kClosed{JEXKM_ERR_INVALID_DB_HANDLE};

JEXBuffer asSentByTls(ByteView certificate) {
  JEXBuffer record;
  for (const int shift : {16, 8, 0}) record.append(static_cast<uint8_t>(certificate.size() >> shift));
  record.append(certificate);
  return record;
}

/// A database that starts with the CA, and the labels of what it has acknowledged since.
struct File {
  std::string name;
  std::mutex mutex;
  Labels acknowledged;
};

struct Handle {
  JEXKM_DB_HANDLE value;
  File* file;
};

/// What the threads have in common.
struct Stage {
  Stage() {
    const JEXBuffer key = encryptedKeyOf(ca.key);
    for (size_t i = 0; i < files.size(); ++i) {
      files[i].name = "keys" + std::to_string(i) + kDatabaseKinds[i % kKinds].extension;
      const JEXKM_DB_HANDLE db = createDatabase(files[i].name);
      EXPECT_OK(JEXKM_InsertKey(db, "ca", ca.der.size(), ca.der.data(), key.size(), key.data(), true, true));
      handles.push_back({db, &files[i]});
    }
    for (size_t kind = 0; kind < kKinds; ++kind) fleeting[kind] = openDatabase(shared(kind).file->name);
  }

  const Handle& own(size_t thread) const { return handles[thread]; }
  const Handle& shared(size_t kind) const { return handles[kThreads + kind]; }

  const TestCert ca = TestCert::selfSigned(caSpec("CA"));
  const TestCert leaf = ca.issue(leafSpec("Leaf"));
  const JEXBuffer request = requestFor(leaf.key);
  std::array<File, kThreads + kKinds> files;
  std::vector<Handle> handles;
  /// Further handles on the shared files, which any thread may close while others use them.
  std::array<std::atomic<JEXKM_DB_HANDLE>, kKinds> fleeting;
};

class Caller {
 public:
  Caller(Stage& stage, size_t number) : stage_(stage), number_(number), random_(number + 1) {}

  /// Each round makes every call once, in another order and on other handles.
  void run() {
    std::array calls = {&Caller::validate,    &Caller::validateList,    &Caller::lookUp,
                        &Caller::insert,      &Caller::issue,           &Caller::makeKey,
                        &Caller::import,      &Caller::attachAndDetach, &Caller::switchProvider,
                        &Caller::switchTrace, &Caller::useFleeting,     &Caller::closeFleeting};
    for (int round = 0; round < kRounds; ++round) {
      std::ranges::shuffle(calls, random_);
      for (const auto call : calls) (this->*call)();
    }
  }

 private:
  size_t pick(size_t count) { return random_() % count; }
  const Handle& any() { return pick(2) ? stage_.own(number_) : stage_.shared(pick(kKinds)); }
  std::string newLabel() { return std::to_string(number_) + "-" + std::to_string(++labels_); }

  static void note(int code, const Handle& db, const std::string& label) {
    EXPECT_THAT(Code{code}, AnyOf(kOk, kBusy)) << label;
    const std::scoped_lock lock(db.file->mutex);
    if (code == JEXKM_OK) db.file->acknowledged.push_back(label);
  }

  static Code validation(JEXKM_DB_HANDLE db, ByteView certificate) {
    const JEXBuffer chain = asSentByTls(certificate);
    bool valid = false;
    return {JEXKM_ValidateCertChain(db, chain.data(), chain.size(), &valid)};
  }

  static Code lookingUp(JEXKM_DB_HANDLE db) {
    JEXKM_KeyItem* item = nullptr;
    const int code = JEXKM_GetKeyItemByLabel(db, "ca", &item);
    JEXKM_FreeKeyItem(item);
    return {code};
  }

  Code issuing(JEXKM_DB_HANDLE db, OutBuffer<>& issued) const {
    return {JEXKM_IssueCertSig(db, stage_.request.data(), stage_.request.size(), "ca", JEXKM_CERT_V3, nullptr,
                               1, JEXKM_SIG_BY_KEY, nullptr, false, &issued.data, &issued.length)};
  }

  void validate() {
    EXPECT_THAT(validation(any().value, stage_.leaf.der), AnyOf(kOk, kBusy));
    EXPECT_THAT(validation(any().value, withBrokenSignature(stage_.leaf.der)),
                AnyOf(Code{JEXKM_ERR_VALIDATION_KEY_SIGNATURE}, kBusy));
  }

  void validateList() {
    JEXKM_CertItem item{};
    item.der = const_cast<uint8_t*>(stage_.leaf.der.data());
    item.derLen = stage_.leaf.der.size();
    const JEXKM_CertItemList list{&item, nullptr};
    JEXKM_CERTVAL_HANDLE validator = nullptr;
    EXPECT_THAT(Code{JEXKM_CreateCertChainValidator(any().value, JEXKM_VALIDATE_PKIX, &validator)},
                AnyOf(kOk, kBusy));
    bool valid = false;
    // Another thread may have dropped the set-up by now.
    EXPECT_THAT(Code{JEXKM_ValidateCertChainList(validator, &list, &valid)},
                AnyOf(kOk, Code{JEXKM_ERR_NULL_PARAMETER}));
    JEXKM_FreeCertChainValidator(&validator);
  }

  void lookUp() {
    EXPECT_THAT(lookingUp(any().value), AnyOf(kOk, kBusy));
    JEXKM_LabelList* labels = nullptr;
    EXPECT_THAT(Code{JEXKM_GetKeyDbLabelList(any().value, &labels)}, AnyOf(kOk, kBusy));
    JEXKM_FreeLabelList(labels);
  }

  void insert() {
    const Handle& db = any();
    const std::string label = newLabel();
    OutBuffer<> issued;
    if (issuing(stage_.own(number_).value, issued) == kBusy) return;
    note(JEXKM_StoreCACert(db.value, issued.data, issued.length, label.c_str()), db, label);
  }

  void issue() {
    OutBuffer<> issued;
    const Code code = issuing(any().value, issued);
    EXPECT_THAT(code, AnyOf(kOk, kBusy));
    if (code == kOk) {
      EXPECT_THAT(validation(any().value, issued.bytes()), AnyOf(kOk, kBusy));
    }
  }

  void makeKey() {
    const Handle& db = any();
    std::string label = newLabel();
    JEXKM_DNItem subject{};
    subject.commonName = label.data();
    note(JEXKM_CreateSelfSignedCertWithExtensions(db.value, label.c_str(), JEXKM_CERT_V3, 0, &subject, 1,
                                                  JEXKM_SIG_ECDSA_SHA256, nullptr, nullptr, nullptr),
         db, label);
  }

  /// Threads name the same two databases in opposite orders.
  void import() {
    const Handle& target = any();
    const Handle& source = any();
    std::string label = "ca";
    if (const std::scoped_lock lock(source.file->mutex); !source.file->acknowledged.empty()) {
      label = source.file->acknowledged.back();
    }
    const JEXKM_LabelList labels{label.data(), nullptr};
    note(JEXKM_ImportKeyDb(target.value, source.value, &labels, nullptr), target, label);
  }

  void attachAndDetach() {
    const JEXKM_DB_HANDLE primary = stage_.own(number_).value;
    const size_t kind = pick(kKinds);
    const Code code{
        JEXKM_SetSecondaryKeyDb(primary, pick(2) ? stage_.shared(kind).value : stage_.fleeting[kind].load())};
    EXPECT_THAT(code, AnyOf(kOk, kBusy, kClosed, Code{JEXKM_ERR_SECONDARY_KEYDB_TO_OTHER}));
    if (code != kOk) return;
    lookUp();
    validate();
    EXPECT_OK(JEXKM_UnsetSecondaryKeyDb(primary));
  }

  void switchProvider() {
    const JEXKM_CryptoInfo info{JEXKM_FIPS_OFF, static_cast<uint8_t>(pick(JEXKM_PROVIDER_NOX + 1))};
    EXPECT_OK(pick(2) ? JEXKM_SetCryptoInfo(&info) : JEXKM_SetFIPSOn(pick(2) == 0));
    EXPECT_OK(JEXKM_Init());
  }

  /// Mostly off: the trace's lock orders the threads, and so would hide races from the sanitizer.
  void switchTrace() {
    if (pick(4) != 0) return;
    EXPECT_OK(JEXKM_StartTrace(nullptr, "trace.log", JEXKM_TRACE_LEVEL_ALL, 0));
    lookUp();
    EXPECT_OK(JEXKM_StopTrace());
  }

  void useFleeting() {
    const size_t kind = pick(kKinds);
    const JEXKM_DB_HANDLE db = stage_.fleeting[kind];
    OutBuffer<> issued;
    EXPECT_THAT(lookingUp(db), AnyOf(kOk, kBusy, kClosed));
    EXPECT_THAT(validation(db, stage_.leaf.der), AnyOf(kOk, kBusy, kClosed));
    EXPECT_THAT(issuing(db, issued), AnyOf(kOk, kBusy, kClosed));
    EXPECT_THAT(Code{JEXKM_SetTrustStatus(db, "ca", 1)}, AnyOf(kOk, kBusy, kClosed));
    EXPECT_THAT(Code{JEXKM_SetSecondaryKeyDb(db, stage_.fleeting[1 - kind])},
                AnyOf(kOk, kBusy, kClosed, Code{JEXKM_ERR_SECONDARY_KEYDB_TO_OTHER}));
    EXPECT_THAT(Code{JEXKM_UnsetSecondaryKeyDb(db)}, AnyOf(kOk, kClosed, Code{JEXKM_ERR_NO_SECONDARY_KEYDB}));
  }

  void closeFleeting() {
    if (pick(3) != 0) return;  // Opening is slow.
    const size_t kind = pick(kKinds);
    JEXKM_DB_HANDLE next = 0;
    const Code code{JEXKM_OpenKeyDb(stage_.shared(kind).file->name.c_str(), kPassword, &next)};
    EXPECT_THAT(code, AnyOf(kOk, kBusy));
    if (code == kOk) {
      EXPECT_OK(JEXKM_CloseKeyDb(stage_.fleeting[kind].exchange(next)));
    }
  }

  Stage& stage_;
  size_t number_;
  std::minstd_rand random_;
  int labels_ = 0;
};

class Threads : public WithLibrary {
 protected:
  ~Threads() override { JEXKM_SetFIPSOn(false); }
};

TEST_F(Threads, MixCallsOnSharedAndSeparateHandlesAndLoseNothing) {
  Stage stage;
  {
    std::vector<std::jthread> threads;
    for (size_t number = 0; number < kThreads; ++number) {
      threads.emplace_back([&stage, number] { Caller(stage, number).run(); });
    }
  }

  JEXKM_CleanAll();
  for (File& file : stage.files) {
    const std::set<std::string> acknowledged(file.acknowledged.begin(), file.acknowledged.end());
    EXPECT_THAT(acknowledged, testing::Not(testing::IsEmpty())) << file.name;
    EXPECT_THAT(labelsOf(openDatabase(file.name)), IsSupersetOf(acknowledged)) << file.name;
  }
}

}  // namespace
}  // namespace jex::test
