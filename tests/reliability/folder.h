// The working folder of a test: its bytes, and what a user would find in it.
#pragma once

#include <map>
#include <string>

#include "jexkm.h"

namespace jex::test {

inline constexpr const char* kNewPassword = "battery staple";
/// Any other costs thousands of MD2 digests for each key.
inline constexpr const char* kRingPassword = "";
/// The label of an item whose key is different in every run.
inline constexpr const char* kGenerated = "generated";

/// Contents by name.
using Files = std::map<std::string, std::string>;

Files readFolder();
void restoreFolder(const Files& files);

/// Each item with its flags and content, and whether its key decrypts and is the right one.
std::string describeItems(JEXKM_DB_HANDLE db);
/// The password that opens the file, whether its stash does, and its items.
std::string describeDatabase(const std::string& file);
/// Every file but the journals, which a failure may leave for the next user to roll back.
std::string describeFolder();

}  // namespace jex::test
