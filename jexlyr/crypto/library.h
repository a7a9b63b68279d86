#pragma once

#include <memory>

namespace jex {

/// Keeps the companion's cryptography alive. A static object that holds keys, stores or validators must be
/// constructed after one of these, and is then destroyed before libcrypto cleans up at exit.
class JEXLYRGlobal {
 public:
  JEXLYRGlobal();

 private:
  std::shared_ptr<const void> hold_;
};

/// The same hold, taken in the name of one of the companion's users.
class JEXLYRLibraryStickon : JEXLYRGlobal {
 public:
  explicit JEXLYRLibraryStickon(const char* /*user*/) {}
};

}  // namespace jex
