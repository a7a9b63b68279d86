#pragma once

/// The order in which the process-wide objects are made at load, whatever the order of linking:
/// `[[gnu::init_priority(LoadOrder::kRegistry)]] Registry registry;`. They are destroyed in reverse, so each
/// can use those above it, and the trace, for as long as it lives. An object without a priority comes after
/// them all.
namespace jex::LoadOrder {

constexpr int kDebugLog = 200;
constexpr int kCompanion = 300;
constexpr int kRegistry = 400;
constexpr int kGlobalsMarker = 500;
constexpr int kProvider = 600;

}  // namespace jex::LoadOrder
