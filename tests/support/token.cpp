#include "support/token.h"

#include <cstdlib>
#include <stdexcept>

namespace jex::test {
namespace {

constexpr const char* kConfigurationVariable = "SOFTHSM2_CONF";

}  // namespace

SoftHsm::SoftHsm() {
  const std::string folder = std::filesystem::current_path();
  std::filesystem::create_directory("tokens");
  writeText("softhsm2.conf", "directories.tokendir = " + folder + "/tokens\nlog.level = ERROR\n");
  setenv(kConfigurationVariable, (folder + "/softhsm2.conf").c_str(), 1);
}

SoftHsm::~SoftHsm() { unsetenv(kConfigurationVariable); }

void SoftHsm::addToken(const std::string& label) const {
  runCommand("softhsm2-util --init-token --free --so-pin officer --label '" + label + "' --pin '" +
             kPassword + "'");
}

JEXKM_KeyStoreDescriptor tokenDescriptor(const char* pin, const char* label, const char* module) {
  JEXKM_KeyStoreDescriptor descriptor{};
  descriptor.kind = JEXKM_DESCRIPTOR_TOKEN;
  descriptor.moduleName = module;
  descriptor.tokenLabel = label;
  descriptor.password = pin;
  return descriptor;
}

JEXKM_DB_HANDLE openToken(const char* pin, const char* label) {
  const JEXKM_KeyStoreDescriptor descriptor = tokenDescriptor(pin, label);
  JEXKM_DB_HANDLE handle = 0;
  if (const int code = JEXKM_OpenKeyDbX(&descriptor, &handle))
    throw std::runtime_error(std::string("the token does not open: ") + JEXKM_strerror(code));
  return handle;
}

std::string pkcs11Tool(const std::string& arguments, const std::string& pin) {
  return runCommand(std::string("pkcs11-tool --module ") + kSoftHsm + " --token-label '" + kTokenLabel +
                    "' --login --pin '" + pin + "' " + arguments);
}

WithToken::WithToken() {
  hsm.addToken();
  db = openToken();
}

void WithToken::reopen() {
  JEXKM_CloseKeyDb(db);
  db = openToken();
}

}  // namespace jex::test
