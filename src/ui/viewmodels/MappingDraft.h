#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/MIDIMapping.h"

namespace kadenzo::ui {

// The mapping editor's working copy of the whole MIDI mapping. It carries every field, also those
// the editor does not show (the plug-in, the Root overrides, the virtual source name), unchanged.
// Its steppers are addressed by key ("rootCC", "intensityChannel" …); each keeps its value inside
// its range. Qt-free, so the editing rules are tested without a window.
//
// Threads: any, one at a time.
class MappingDraft {
 public:
  // One stepper of the editor: its key, the text before the value, the text after it, its range.
  struct Stepper {
    std::string_view key;
    std::string_view text;
    std::string_view suffix;
    int min;
    int max;
  };
  // Every stepper, macro section first, in the editor's order.
  [[nodiscard]] static std::span<const Stepper> steppers();
  // The stepper with this key, or null.
  [[nodiscard]] static const Stepper* stepper(std::string_view key);

  MappingDraft() = default;
  explicit MappingDraft(MIDIMapping mapping) : mapping_(std::move(mapping)) {}

  [[nodiscard]] const MIDIMapping& mapping() const { return mapping_; }
  // Replaces the whole working copy (the stored mapping when the page comes into view, or the
  // defaults for "重置为默认").
  void replace(MIDIMapping mapping) { mapping_ = std::move(mapping); }

  // The value of a stepper; 0 for an unknown key.
  [[nodiscard]] int value(std::string_view key) const;
  // The stepper's text, value and suffix ("Root CC 编号 20", "每条连发 2 次").
  [[nodiscard]] std::string label(std::string_view key) const;
  // False for Major and Minor while Scale is not sent (they are shown dimmed and keep their values).
  [[nodiscard]] bool isEnabled(std::string_view key) const;
  // False when the value (as loaded) lies outside the stepper's range.
  [[nodiscard]] bool isInRange(std::string_view key) const;
  // Keys of the steppers whose values lie outside their ranges, in the editor's order.
  [[nodiscard]] std::vector<std::string_view> outOfRange() const;

  // Sets a stepper to `value` limited to its range; the scale count applies its rule (Major and
  // Minor become the second and third of that many even steps between the Scale ends). Returns
  // false when nothing changed: an unknown key, a disabled stepper, or the value it already holds.
  bool set(std::string_view key, int value);
  // One click of a stepper: the value moves by `delta` and stays inside the range (a value loaded
  // from outside the range lands on the nearer end).
  bool step(std::string_view key, int delta);

  void setSendScale(bool on) { mapping_.macro.sendScale = on; }
  void setInvert(bool on) { mapping_.intensity.invert = on; }

 private:
  [[nodiscard]] int* field(std::string_view key);
  [[nodiscard]] const int* field(std::string_view key) const;

  MIDIMapping mapping_;
};

}  // namespace kadenzo::ui
