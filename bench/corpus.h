// The certificates that we and the peers are measured on, in DER. They are made on first use, which takes
// half a minute, and kept in bench/corpus/ of the build folder. Their private keys are not kept.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/buffer.h"

namespace jex::bench::corpus {

inline constexpr size_t kLeafCount = 10000;

/// RSA-2048 CAs: the root issued the intermediate.
const JEXBuffer& root();
const JEXBuffer& intermediate();
/// kLeafCount P-256 server certificates, issued by the intermediate.
const std::vector<JEXBuffer>& leaves();
/// For filling large databases: certificates of a P-256 CA that no database holds, each with a P-256 key and
/// a name of its own. They are made on first use, which takes seconds, and kept beside the corpus.
inline constexpr size_t kFillerCount = 90200;
const std::vector<JEXBuffer>& fillers();
/// "filler-000042".
std::string fillerName(size_t index);
/// An RSA-2048 request without extensions.
const JEXBuffer& request();

/// The most certificates that stored() answers.
inline constexpr size_t kStoredCount = 100000;

/// The first `count` of kStoredCount P-256 server certificates, each with a subject of its own, issued by a
/// P-256 CA that is none of the above. They fill stores whose size is measured. Made on first use, which
/// takes half a minute on four cores, and kept in bench/ of the build folder.
std::span<const JEXBuffer> stored(size_t count);

/// "leaf-00042": the name of a leaf's file without ".der", and a label for it.
std::string leafName(size_t index);

/// The path of "root.der", "inter.der", "leaf.csr" or a leaf's file.
std::string file(const std::string& name);

}  // namespace jex::bench::corpus
