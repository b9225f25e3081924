#pragma once

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/MappingDraft.h"
#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// The MIDI mapping editor's working copy and its actions. The copy starts as the default mapping
// and is replaced by the state's mapping by reload() (each time the page comes into view); edits
// change only the copy, and save() hands the whole copy to the state (assigns the mapping, then
// commits it: stored, key and intensity re-sent). The 16-channel broadcast switch is not part of
// the copy: it is written through the bridge at once.
//
// A stepper's range limits the user's steps, not what the copy may hold: a stored value outside it
// (a plug-in preset with more Scale entries than the stepper offers, a hand-edited settings file) is
// shown and saved as it is stored, until the user steps or types another.
//
// Threads: main thread.
class MappingEditorModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  // Stepper key → {label, text, suffix, value, min, max, enabled, inRange} (keys as MappingDraft's
  // steppers; label is text, value and suffix together).
  Q_PROPERTY(QVariantMap fields READ fields NOTIFY fieldsChanged)
  Q_PROPERTY(bool sendScale READ sendScale NOTIFY sendScaleChanged)
  Q_PROPERTY(bool invert READ invert NOTIFY invertChanged)
  // The 16-channel broadcast: not part of any copy, written through the bridge at once.
  Q_PROPERTY(bool broadcastAllChannels READ broadcastAllChannels WRITE setBroadcastAllChannels NOTIFY broadcastAllChannelsChanged)
  // The value the edited mapping would send for the current intensity, with its closing sentence.
  Q_PROPERTY(QString preview READ preview NOTIFY previewChanged)

 public:
  explicit MappingEditorModel(QObject* parent = nullptr);

  [[nodiscard]] QVariantMap fields() const { return fields_; }
  [[nodiscard]] bool sendScale() const { return sendScale_; }
  [[nodiscard]] bool invert() const { return invert_; }
  [[nodiscard]] bool broadcastAllChannels() const { return broadcastAllChannels_; }
  void setBroadcastAllChannels(bool on);
  [[nodiscard]] QString preview() const { return preview_; }
  // The working copy (for tests and the shell).
  [[nodiscard]] const MIDIMapping& draft() const { return draft_.mapping(); }

  // The copy becomes the state's mapping (edits not saved are dropped).
  void reload();
  // One click of a stepper (delta ±1), or a typed value; both kept inside the range.
  Q_INVOKABLE void step(const QString& key, int delta);
  Q_INVOKABLE void set(const QString& key, int value);
  Q_INVOKABLE void setSendScale(bool on);
  Q_INVOKABLE void setInvert(bool on);
  // The copy becomes the default mapping; nothing is stored or sent.
  Q_INVOKABLE void resetToDefaults();
  // Assigns the copy to the state's mapping and commits it.
  Q_INVOKABLE void save();

 Q_SIGNALS:
  void fieldsChanged();
  void sendScaleChanged();
  void invertChanged();
  void broadcastAllChannelsChanged();
  void previewChanged();

 protected:
  // Each time the page comes into view: reload().
  void appeared() override { reload(); }

 private:
  void edited();

  MappingDraft draft_;
  QVariantMap fields_;
  bool sendScale_ = true;
  bool invert_ = false;
  bool broadcastAllChannels_ = false;
  QString preview_;
};

}  // namespace kadenzo::ui
