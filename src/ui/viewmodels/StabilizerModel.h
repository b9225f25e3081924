#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "models/StabilizerConfig.h"
#include "ui/viewmodels/AppStateModel.h"
#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// The stabilizer tuning panel's model: the live picture of the stabilizer as texts, and a working
// copy of the stabilizer configuration that the panel edits. Edits reach the stabilizer only
// through apply() or restoreDefaults(). The working copy starts as a copy of the stored
// configuration, exactly as stored; a field that is set (a slider or the stepper moved) lands inside
// its range on its step, and the other fields keep their values.
//
// Fields are named as in the stored document ("windowSeconds", "bandLowHz" …).
//
// Threads: main thread.
class StabilizerModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool didLoad READ didLoad NOTIFY didLoadChanged)
  // Field name → {from, to, step, title, note} of its control.
  Q_PROPERTY(QVariantMap specs READ specs CONSTANT)
  // The working copy: field name → value.
  Q_PROPERTY(QVariantMap draft READ draft NOTIFY draftChanged)
  // Field name → the value text of its row (the band edges: their labels, "下限 60 Hz").
  Q_PROPERTY(QVariantMap valueTexts READ valueTexts NOTIFY draftChanged)
  // The live card.
  Q_PROPERTY(QString sampleCountText READ sampleCountText NOTIFY sampleCountTextChanged)
  Q_PROPERTY(QString dominantKeyText READ dominantKeyText NOTIFY dominantKeyTextChanged)
  Q_PROPERTY(QString ratioText READ ratioText NOTIFY ratioTextChanged)
  Q_PROPERTY(QString confidenceText READ confidenceText NOTIFY confidenceTextChanged)
  Q_PROPERTY(QString silenceText READ silenceText NOTIFY silenceTextChanged)
  // "" without a pending key.
  Q_PROPERTY(QString hysteresisText READ hysteresisText NOTIFY hysteresisTextChanged)
  // [{key, ratio}] in the snapshot's order; empty when the snapshot has no distribution.
  Q_PROPERTY(QVariantList distribution READ distribution NOTIFY distributionChanged)

 public:
  explicit StabilizerModel(QObject* parent = nullptr);

  [[nodiscard]] bool didLoad() const { return didLoad_; }
  [[nodiscard]] static QVariantMap specs();
  [[nodiscard]] QVariantMap draft() const;
  [[nodiscard]] QVariantMap valueTexts() const;
  [[nodiscard]] const StabilizerConfig& workingCopy() const { return draft_; }
  [[nodiscard]] QString sampleCountText() const { return sampleCountText_; }
  [[nodiscard]] QString dominantKeyText() const { return dominantKeyText_; }
  [[nodiscard]] QString ratioText() const { return ratioText_; }
  [[nodiscard]] QString confidenceText() const { return confidenceText_; }
  [[nodiscard]] QString silenceText() const { return silenceText_; }
  [[nodiscard]] QString hysteresisText() const { return hysteresisText_; }
  [[nodiscard]] QVariantList distribution() const { return distribution_; }

  // Sets one field of the working copy (moved into its range and onto its step), leaving the others
  // as they are; unknown names are ignored.
  Q_INVOKABLE void setValue(const QString& field, double value);
  // Hands the working copy to the stabilizer.
  Q_INVOKABLE void apply();
  // Applies the default configuration, logs it, and makes it the working copy.
  Q_INVOKABLE void restoreDefaults();

 Q_SIGNALS:
  void didLoadChanged();
  void draftChanged();
  void sampleCountTextChanged();
  void dominantKeyTextChanged();
  void ratioTextChanged();
  void confidenceTextChanged();
  void silenceTextChanged();
  void hysteresisTextChanged();
  void distributionChanged();

 protected:
  // The panel came into view: the first time, the working copy takes the state's configuration.
  void appeared() override;

 private:
  void setDraft(const StabilizerConfig& config);

  bool didLoad_ = false;
  StabilizerConfig draft_;

  QString sampleCountText_;
  QString dominantKeyText_;
  QString ratioText_;
  QString confidenceText_;
  QString silenceText_;
  QString hysteresisText_;
  QVariantList distribution_;
};

}  // namespace kadenzo::ui
