// Calls that must not wait on a FIFO that someone planted.
#pragma once

#include <functional>
#include <string>

namespace jex::test {

/// Runs `call` and answers whether it returned by itself. Should it wait on the FIFO at `path` instead, to
/// open it or to read or write through it, someone comes to the other end after a few seconds and lets it
/// go, so that the test fails in place of hanging.
bool returnsUnaided(const std::string& path, const std::function<void()>& call);

}  // namespace jex::test
