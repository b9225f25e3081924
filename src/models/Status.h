/*
 * Defines three status enums, their text names and the way back from text. For each enum the
 * cases, the array and rawValue must agree, because the reverse lookups walk the array and compare
 * names. There is no state, and everything can be evaluated at compile time.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kadenzo {

// The overall status shown to the user; raw values equal the case names.
enum class SyncStatus { detecting, synced, midiError, paused };
// What live analysis listens to: the default input device, or the system's audio output.
enum class DetectionMode { liveAI, player };
// A detector's life cycle.
enum class DetectorState { idle, starting, running, paused, failed };

// A new case needs an entry here and a larger count; otherwise it has a name but cannot be read
// back from it.
inline constexpr std::array<SyncStatus, 4> kAllSyncStatuses = {SyncStatus::detecting, SyncStatus::synced,
                                                               SyncStatus::midiError, SyncStatus::paused};
inline constexpr std::array<DetectionMode, 2> kAllDetectionModes = {DetectionMode::liveAI, DetectionMode::player};
inline constexpr std::array<DetectorState, 5> kAllDetectorStates = {
    DetectorState::idle, DetectorState::starting, DetectorState::running, DetectorState::paused,
    DetectorState::failed};

[[nodiscard]] constexpr std::string_view rawValue(SyncStatus s) noexcept {
  switch (s) {
    case SyncStatus::detecting: return "detecting";
    case SyncStatus::synced: return "synced";
    case SyncStatus::midiError: return "midiError";
    case SyncStatus::paused: return "paused";
  }
  // Reached only by a value that matches no case, such as one cast from an integer.
  return "detecting";
}

[[nodiscard]] constexpr std::string_view rawValue(DetectionMode m) noexcept {
  // Everything except liveAI reads as "player", so a third mode would need its own branch.
  return m == DetectionMode::liveAI ? "liveAI" : "player";
}

[[nodiscard]] constexpr std::string_view rawValue(DetectorState s) noexcept {
  switch (s) {
    case DetectorState::idle: return "idle";
    case DetectorState::starting: return "starting";
    case DetectorState::running: return "running";
    case DetectorState::paused: return "paused";
    case DetectorState::failed: return "failed";
  }
  return "idle";
}

// The match is exact and case-sensitive: "synced" is found, "Synced" and an empty text give none.
[[nodiscard]] constexpr std::optional<SyncStatus> syncStatusFromRawValue(std::string_view raw) noexcept {
  for (SyncStatus s : kAllSyncStatuses) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}
[[nodiscard]] constexpr std::optional<DetectionMode> detectionModeFromRawValue(std::string_view raw) noexcept {
  for (DetectionMode m : kAllDetectionModes) {
    if (rawValue(m) == raw) return m;
  }
  return std::nullopt;
}
[[nodiscard]] constexpr std::optional<DetectorState> detectorStateFromRawValue(std::string_view raw) noexcept {
  for (DetectorState s : kAllDetectorStates) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

}  // namespace kadenzo
