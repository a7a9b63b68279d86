// Calls that must not wait on a FIFO that someone planted.
#pragma once

#include <functional>
#include <string>

namespace jex::test {

/// Runs `call` and answers whether it returned without anyone reading the FIFO at `path`. Should it wait on
/// the FIFO, a reader comes after a few seconds and drains it, so that the test fails in place of hanging.
bool returnsWithoutReader(const std::string& path, const std::function<void()>& call);

}  // namespace jex::test
