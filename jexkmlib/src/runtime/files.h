// Paths and output files, with result codes.
#pragma once

#include <string_view>

#include "base/file.h"

namespace jex {

/// JEXKM_OK, JEXKM_ERR_FILE_OPEN_TO_WRITE or JEXKM_ERR_FILE_WRITE.
int codeOf(WriteResult result) noexcept;

/// Replaces the file's content. Answers as codeOf(), or JEXKM_ERR_NULL_PARAMETER.
[[nodiscard]] int KMLYR_WriteBufferToFile(const char* fileName, ByteView data,
                                          WriteMode mode = WriteMode::Public);

// These answer JEXKM_OK, or JEXKM_ERR_PARAMETER and leave their output alone. See base/file.h for the rules.

/// An empty path gives JEXKM_ERR_NULL_PARAMETER.
[[nodiscard]] int KMLYR_GetFullPathName(JEXString& full, const JEXString& path);
[[nodiscard]] int KMLYR_GetBaseName(JEXString& base, const JEXString& path);
[[nodiscard]] int KMLYR_GetExtensionName(JEXString& extension, const JEXString& path);

/// The name of a key database's companion file; `extension` has its dot.
inline JEXString DeriveDbFileName(const JEXString& name, std::string_view extension) {
  return JEXUtility::GetDerivedFileName(name, extension);
}

/// As getcwd().
char* GetWorkingDirectory(char* buffer, size_t size) noexcept;

/// The resolved path of the file that holds this code, from malloc(); null if it cannot be found.
char* GetLibraryPath() noexcept;

}  // namespace jex
