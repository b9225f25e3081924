/*
 * Copies each detector report into the list for its kind, in order of arrival, so a test can let a
 * detector run and check afterwards what it reported. The order between kinds, such as a state and
 * a result, is not kept.
 */
#pragma once

#include <string>
#include <vector>

#include "detection/KeyDetectorProtocol.h"

namespace kadenzo::testing {

// A detector delegate that writes down every report (main thread only).
class RecordingDetectorDelegate final : public KeyDetectorDelegate {
 public:
  void keyDetectorDidChangeState(KeyDetectorProtocol&, DetectorState state) override { states.push_back(state); }
  void keyDetectorDidUpdateIdentity(KeyDetectorProtocol&, const SongIdentity& identity) override {
    identities.push_back(identity);
  }
  void keyDetectorDidDetect(KeyDetectorProtocol&, const KeyResult& result) override { results.push_back(result); }
  void keyDetectorDidEmitMessage(KeyDetectorProtocol&, const std::string& message) override {
    messages.push_back(message);
  }

  // Nothing here empties these lists; a test that reuses the delegate clears them between runs.
  std::vector<DetectorState> states;
  std::vector<SongIdentity> identities;
  std::vector<KeyResult> results;
  std::vector<std::string> messages;
};

}  // namespace kadenzo::testing
