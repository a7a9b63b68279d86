/*
 * Reaches the token without going through the library under test. Listing and writing run
 * pkcs11-tool as a separate program, while Host loads SoftHSM into this process and calls it
 * through its function list. The constructor fetches that list, on which the other methods depend,
 * and storeCertificate works in a session from openSession. Host neither initialises nor finalises
 * the module, so sessions need someone else in the process to have done the former.
 */
#include "token/others.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>

namespace jex::test {
namespace {

void require(CK_RV answer) {
  if (answer != CKR_OK) throw std::runtime_error("SoftHSM answered " + std::to_string(answer));
}

}  // namespace

Labels objectsOnToken() {
  const std::pair<std::string_view, std::string_view> kHeadings[] = {{"Certificate Object", "certificate"},
                                                                     {"Data object", "data"},
                                                                     {"Private Key Object", "private"},
                                                                     {"Public Key Object", "public"},
                                                                     {"Secret Key Object", "secret"}};
  constexpr std::string_view kLabel = "  label:";

  Labels objects;
  // A heading starts an object, and the label line that follows belongs to the object added last.
  // "Private Key Object" followed by "  label: www" gives "private www"; without a label line it
  // stays "private".
  for (const std::string& line : JEXUtility::tokenize(pkcs11Tool("--list-objects"), "\n")) {
    for (const auto& [heading, name] : kHeadings) {
      if (line.starts_with(heading)) objects.emplace_back(name);
    }
    if (!line.starts_with(kLabel)) continue;
    std::string label(JEXUtility::trim(std::string_view(line).substr(kLabel.size())));
    std::erase(label, '\'');
    objects.back() += " " + label;
  }
  std::ranges::sort(objects);
  return objects;
}

Labels objectsOfKey(const std::string& label) {
  return {"certificate " + label, "data " + label, "private " + label, "public " + label};
}

void writeWithTool(const std::string& type, ByteView der, const std::string& options) {
  writeBytes("object.der", der);
  // `options` reaches the command line as it is, so a label with spaces must bring its own quotes.
  pkcs11Tool("--write-object object.der --type " + type + " " + options);
}

// If the module is already loaded in this process, dlopen returns the same copy, and its state is
// shared with whoever loaded it.
Host::Host() : library_(dlopen(kSoftHsm, RTLD_NOW)) {
  require(reinterpret_cast<CK_C_GetFunctionList>(dlsym(library_, "C_GetFunctionList"))(&functions_));
}

Host::~Host() { dlclose(library_); }

bool Host::isModuleInitialised() const {
  CK_INFO info;
  // Before C_Initialize the module answers this call with an error, which makes it a probe without
  // side effects.
  return functions_->C_GetInfo(&info) == CKR_OK;
}

CK_SESSION_HANDLE Host::openSession(std::string pin) const {
  // Room for two slots that hold a token; with more, the call answers an error and require throws.
  CK_SLOT_ID slots[2];
  CK_ULONG count = std::size(slots);
  require(functions_->C_GetSlotList(CK_TRUE, slots, &count));
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  require(
      functions_->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
  if (!pin.empty())
    require(functions_->C_Login(session, CKU_USER, reinterpret_cast<CK_BYTE*>(pin.data()), pin.size()));
  return session;
}

void Host::storeCertificate(std::string label, JEXBuffer der, CK_ATTRIBUTE_TYPE denied,
                            std::string id) const {
  CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  // PKCS#11 wants a subject for an X.509 certificate object. This one does not come from `der`,
  // which therefore need not be a certificate.
  CK_BYTE emptyName[] = {0x30, 0x00};
  CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                               {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                               {CKA_TOKEN, &yes, sizeof yes},
                               {CKA_SUBJECT, emptyName, sizeof emptyName},
                               {CKA_LABEL, label.data(), label.size()},
                               {CKA_ID, id.data(), id.size()},
                               {CKA_VALUE, der.data(), der.size()},
                               {denied, &no, sizeof no}};
  const CK_SESSION_HANDLE session = openSession();
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  require(functions_->C_CreateObject(session, attributes, std::size(attributes), &object));
  require(functions_->C_CloseSession(session));
}

}  // namespace jex::test
