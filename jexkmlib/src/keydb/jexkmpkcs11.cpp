/*
 * Finds PKCS#11 tokens by module and label, lists them, opens them as registered databases, and
 * queries or changes their passwords. Each operation connects the module through a list of
 * managers that lives no longer than the call, picks the first slot whose token bears the label,
 * and works on that slot. The bodies run inside tokenGuarded(), which turns exceptions into result
 * codes and writes numbered checkpoints to the debug log. Each function has its own table of
 * checkpoint numbers, so a log line shows both where and how a call failed.
 */
#include "keydb/jexkmpkcs11.h"

#include <deque>
#include <new>
#include <optional>

#include "jexkm/keydb.h"
#include "jexlyr/crypto/password.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/token/slot_store.h"
#include "records/jexkmdat.h"
#include "registry/jexkmdb.h"
#include "runtime/debug_log.h"
#include "runtime/frame.h"

namespace jex {
namespace {

/// The lines that one function writes to the debug log.
struct Checkpoints {
  // Numbers are padded to four digits: 30 is written as 0030.
  void pass(int checkpoint) const { debugLog("%s %04d", prefix, checkpoint); }

  const char* prefix;
  // The number for a JEXException that is not handled as a PKCS#11 failure. The next three stand
  // for std::bad_alloc, a thrown int code and any other exception.
  int companionFailure;
  int outOfMemory;
  int thrownCode;
  int anythingElse;
  /// What the line of a PKCS#11 failure tells: the module's name after this word, and the error number.
  const char* moduleWord = nullptr;
  // Looked at only when moduleWord is null. If false, the line carries the bare checkpoint 8000.
  bool tellsNumber = true;
};

constexpr Checkpoints kConnect{"OZMPKCS11MgrList::addMgrByModuleName", 8040, 8050, 8060, 8070, "module name"};
// Three kinds of failure share 8200 here, so the log does not tell them apart; the returned code
// may.
constexpr Checkpoints kChooseSlot{"OZMPKCS11MgrList::GetSlotManager()", 8100, 8200, 8200, 8200};
constexpr Checkpoints kListLabels{"KMPKCS11_GetCryptoTokenLabelList()", 8100, 8110, 8120, 8130, "module"};
constexpr Checkpoints kOpen{"KMPKCS11_OpenCryptoToken()", 8040, 8050, 8060, 8070};
constexpr Checkpoints kQuery{
    "KMPKCS11_IsPasswordRequiredCryptoToken()", 8040, 8050, 8060, 8070, nullptr, false};
constexpr Checkpoints kChange{"KMPKCS11_ChangeCryptoTokenPassword()", 8100, 8150, 8200, 8250};

// Writes checkpoint 8000 first, then one of 8010, 8020 or 8030 for the branch taken. An incorrect
// PIN becomes the invalid password code and a failed function has its own; every other error is
// reported as a library that is not loaded.
int codeOfTokenFailure(const JEXPKCS11Exception& failure, const Checkpoints& log, const char* moduleName) {
  const int number = static_cast<int>(failure.getError().value());
  if (log.moduleWord) {
    debugLog("%s 8000, %s=%s, errCode=%d", log.prefix, log.moduleWord, moduleName, number);
  } else if (log.tellsNumber) {
    debugLog("%s 8000, errCode=%d", log.prefix, number);
  } else {
    log.pass(8000);
  }
  KMLYR_DumpException(failure);

  if (failure.getError() == StoreError::IncorrectPin) {
    log.pass(8010);
    return JEXKM_ERR_DATABASE_INVALID_PASSWORD;
  }
  if (failure.getError() == StoreError::FunctionFailed) {
    log.pass(8020);
    return JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_FUNCTION_FAILED;
  }
  log.pass(8030);
  return JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED;
}

/// As guarded(), with codes of its own for the failures of a module, and a line in the log for every failure.
template <class Body>
int tokenGuarded(const Checkpoints& log, const char* moduleName, Body&& body) noexcept {
  // May be called only from within a handler below, because codeOfCurrentException() depends on
  // the exception being handled.
  const auto logged = [&](int checkpoint) {
    log.pass(checkpoint);
    return codeOfCurrentException();
  };
  try {
    return body();
  } catch (const JEXPKCS11Exception& failure) {
    return codeOfTokenFailure(failure, log, moduleName);
  } catch (const JEXException&) {
    return logged(log.companionFailure);
  } catch (const std::bad_alloc&) {
    return logged(log.outOfMemory);
  } catch (int) {
    return logged(log.thrownCode);
  } catch (...) {
    return logged(log.anythingElse);
  }
}

/// The modules that one call has connected.
class OZMPKCS11MgrList {
 public:
  // Tells that the manager was found in the list and nothing new was connected. It is a success,
  // so results of addMgrByModuleName() must be tested with isFailure() and not against zero.
  static constexpr int kConnectedAlready = -1;

  OZMPKCS11MgrList() { const JEXTraceScope scope("OZMPKCS11MgrList::OZMPKCS11MgrList()"); }

  ~OZMPKCS11MgrList() {
    const JEXTraceScope scope("OZMPKCS11MgrList::~OZMPKCS11MgrList()");
    // Managers go in the order in which they were connected, each named in the log before it is
    // released.
    for (; !managers_.empty(); managers_.pop_front())
      debugLog("OZMPKCS11MgrList::~OZMPKCS11MgrList() module name=%s",
               managers_.front()->getModuleName().c_str());
  }

  // The list keeps ownership: the pointer is good only as long as the list lives. The name is
  // compared as given, so two spellings of one path count as two modules.
  JEXPKCS11Manager* findByModuleName(const char* moduleName) const {
    const JEXTraceScope scope("OZMPKCS11MgrList::findByModuleName()");
    for (const auto& manager : managers_) {
      if (manager->getModuleName() == moduleName) return manager.get();
    }
    return nullptr;
  }

  /// Answers a result code or kConnectedAlready.
  int addMgrByModuleName(const char* moduleName, JEXPKCS11Manager*& manager) {
    const JEXTraceScope scope("OZMPKCS11MgrList::addMgrByModuleName");
    if (!moduleName) return JEXKM_ERR_NULL_PARAMETER;
    // Also resets the caller's pointer to null, which it stays if the connection below throws.
    manager = findByModuleName(moduleName);
    if (manager) return kConnectedAlready;

    const int code = tokenGuarded(kConnect, moduleName, [&] {
      // The raw pointer refers to the manager on the heap and not to the deque's element, so later
      // additions do not disturb it.
      manager = managers_.emplace_back(JEXPKCS11Manager::connectPKCS11(moduleName)).get();
      return JEXKM_OK;
    });
    // Written after a failure as well, with 0 for the manager.
    debugLog("%s 8500, pkcs11Mgr=%d", kConnect.prefix, static_cast<int>(reinterpret_cast<intptr_t>(manager)));
    return code;
  }

  /// The first slot whose token has the label.
  int GetSlotManager(const char* moduleName, const char* tokenLabel, std::optional<JEXSlotManager>& found) {
    const JEXTraceScope scope("OZMPKCS11MgrList::GetSlotManager()");
    if (!moduleName || !tokenLabel) return JEXKM_ERR_NULL_PARAMETER;
    JEXPKCS11Manager* manager = nullptr;
    // Lets kConnectedAlready through, since the manager is usable then too. Hence this method
    // itself never returns that value.
    if (const int code = addMgrByModuleName(moduleName, manager); isFailure(code)) return code;

    return tokenGuarded(kChooseSlot, moduleName, [&] {
      for (const SlotId id : manager->getSlotList()) {
        JEXSlotManager slot = manager->getSlotManager(id);
        // The label is read only from a slot that holds a token. With two tokens of the same
        // label, the one earlier in the slot list wins.
        if (!slot.isTokenPresent() || slot.getTokenLabel() != tokenLabel) continue;
        found = std::move(slot);
        return JEXKM_OK;
      }
      kChooseSlot.pass(500);
      return JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST;
    });
  }

  static bool isFailure(int code) { return code != JEXKM_OK && code != kConnectedAlready; }

 private:
  std::deque<std::unique_ptr<JEXPKCS11Manager>> managers_;
};

// One token whose label cannot be read takes a placeholder in the list instead of failing the
// whole listing. Exceptions of other types pass on to the caller.
JEXString labelOrPlaceholder(const JEXSlotManager& slot) {
  try {
    return slot.getTokenLabel();
  } catch (const JEXException& failure) {
    KMLYR_DumpException(failure);
    return "! Token Error !";
  }
}

/// The token generates the keys that it can; software does the rest.
std::shared_ptr<const JEXKRYAlgorithmFactory> factoryFor(const char* moduleName, const JEXSlotManager& slot) {
  auto factory = std::make_shared<JEXKRYCompositeAlgorithmFactory>();
  factory->attachImpl(JEXKRYAttachInfo::PKCS11(moduleName, slot.getSlotId()));
  factory->attachImpl(JEXKRYAttachInfo::SOFTWARE());
  return factory;
}

}  // namespace

int KMPKCS11_GetCryptoTokenLabelList(const char* moduleName, JEXKM_LabelList** labelList) noexcept {
  const JEXTraceScope scope("KMPKCS11_GetCryptoTokenLabelList");
  if (!moduleName || !labelList) return JEXKM_ERR_NULL_PARAMETER;
  *labelList = nullptr;

  return tokenGuarded(kListLabels, moduleName, [&]() -> int {
    OZMPKCS11MgrList modules;
    JEXPKCS11Manager* manager = nullptr;
    if (const int code = modules.addMgrByModuleName(moduleName, manager); OZMPKCS11MgrList::isFailure(code))
      return code;

    ListBuilder<JEXKM_LabelList> labels;
    for (const SlotId id : manager->getSlotList()) {
      const JEXSlotManager slot = manager->getSlotManager(id);
      // Empty slots are left out. If none holds a token, the released list is null and the result
      // is JEXKM_ERR_NO_TOKEN_PRESENT.
      if (slot.isTokenPresent()) labels.append(copyText(labelOrPlaceholder(slot)));
    }
    *labelList = labels.release();
    return *labelList ? JEXKM_OK : JEXKM_ERR_NO_TOKEN_PRESENT;
  });
}

int KMPKCS11_OpenCryptoToken(const char* moduleName, const char* tokenLabel, const char* password,
                             JEXKM_DB_HANDLE* handle) noexcept {
  const JEXTraceScope scope("KMPKCS11_OpenCryptoToken");
  if (!moduleName || !tokenLabel || !handle) return JEXKM_ERR_NULL_PARAMETER;

  return tokenGuarded(kOpen, moduleName, [&]() -> int {
    OZMPKCS11MgrList modules;
    std::optional<JEXSlotManager> slot;
    // Zero means that slot is filled, so it may be dereferenced from here on.
    if (const int code = modules.GetSlotManager(moduleName, tokenLabel, slot)) return code;

    auto store = std::make_unique<JEXSlotDataStore>(
        JEXPasswordEncryptor(JEXKRYUtility::getPasswordAsBuffer(password)), *slot);
    kOpen.pass(200);
    *handle = 0;
    // Before the registration, so that no handle ever leads to a store that would make its keys in software.
    store->setAlgorithmFactory(factoryFor(moduleName, *slot));
    // The store is handed over whatever the outcome; after this line only the handle leads to it.
    const int code = DBList_add(EntryType::Token, std::move(store), handle);
    if (code != JEXKM_OK) kOpen.pass(220);
    return code;
  });
}

int KMPKCS11_IsPasswordRequiredCryptoToken(const char* moduleName, const char* tokenLabel,
                                           bool* required) noexcept {
  const JEXTraceScope scope("KMPKCS11_IsPasswordRequiredCryptoToken");
  if (!moduleName || !tokenLabel || !required) return JEXKM_ERR_NULL_PARAMETER;
  *required = false;

  // Declared outside the guarded body so that slot can be examined afterwards. Locals are
  // destroyed in reverse order, so slot goes before the managers it came from; keep modules first.
  std::optional<OZMPKCS11MgrList> modules;
  std::optional<JEXSlotManager> slot;
  const int result = tokenGuarded(kQuery, moduleName, [&]() -> int {
    // The list is built inside the guard, so that an exception from its making becomes a code as
    // well.
    if (const int code = modules.emplace().GetSlotManager(moduleName, tokenLabel, slot)) return code;
    kQuery.pass(120);
    *required = slot->isLoginRequired();
    if (*required) kQuery.pass(130);
    return JEXKM_OK;
  });
  // Marks a failure that came after the slot was found, as opposed to a missing module or label.
  if (slot && result != JEXKM_OK) kQuery.pass(8080);
  return result;
}

int KMPKCS11_ChangeCryptoTokenPassword(const char* moduleName, const char* tokenLabel,
                                       const char* oldPassword, const char* newPassword) noexcept {
  const JEXTraceScope scope("KMPKCS11_ChangeCryptoTokenPassword()");
  if (!moduleName || !tokenLabel || !oldPassword || !newPassword) return JEXKM_ERR_NULL_PARAMETER;

  std::optional<OZMPKCS11MgrList> modules;
  std::optional<JEXSlotManager> slot;
  const int result = tokenGuarded(kChange, moduleName, [&]() -> int {
    if (const int code = modules.emplace().GetSlotManager(moduleName, tokenLabel, slot)) return code;
    // Without a login there is no password to change, so the call ends before a store is made.
    if (!slot->isLoginRequired()) {
      kChange.pass(30);
      return JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_NOT_REQUIRED;
    }
    kChange.pass(40);
    JEXSlotDataStore store(*slot);
    kChange.pass(50);
    const JEXPasswordEncryptor oldPin(asBytes(oldPassword));
    const JEXPasswordEncryptor newPin(asBytes(newPassword));
    kChange.pass(60);
    // A wrong old password fails at this login, before any change is attempted.
    store.login(oldPin);
    kChange.pass(70);
    store.changePassword(oldPin, newPin);
    return JEXKM_OK;
  });
  // Written on success and failure alike, provided that the slot was found.
  if (slot) kChange.pass(500);
  return result;
}

void KMPKCS11_CleanAll() noexcept { const JEXTraceScope scope("KMPKCS11_CleanAll(void)"); }

}  // namespace jex

using namespace jex;

int JEXKM_GetCryptoTokenLabelList(const char* moduleName, JEXKM_LabelList** labelList) {
  return exportEntry("JEXKM_GetCryptoTokenLabelList",
                     [&] { return KMPKCS11_GetCryptoTokenLabelList(moduleName, labelList); });
}
