/*
 * Turns the stabilizer's snapshot into cached texts and keeps draft_, an editable configuration
 * separate from the stored one. Snapshot data arrives with each refresh of the bridge, while edits
 * pass through setDraft(), the one place that changes draft_. Both paths meet in the hysteresis
 * text, which combines the pending key with the edited hold time.
 */
#include "ui/viewmodels/StabilizerModel.h"

#include "decision/KeyStabilizer.h"
#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/StabilizerTexts.h"

namespace kadenzo::ui {

namespace {

QString fieldName(const stabilizer::FieldSpec& spec) { return qt(spec.name); }

}  // namespace

StabilizerModel::StabilizerModel(QObject* parent) : StateViewModel(parent) {
  using M = StabilizerModel;
  auto& t = tracked();
  // Reads the snapshot afresh on each call and returns a copy; without a bridge, the idle snapshot
  // stands in. The compute functions below hold this lambda by value, because they outlive the
  // constructor.
  auto snapshot = [this] {
    return hasState() ? *state().stabilizerSnapshot : KeyStabilizer::Snapshot::idle;
  };
  t.add(this, &M::sampleCountText_, &M::sampleCountTextChanged,
        [snapshot] { return QString::number(snapshot().sampleCount); });
  t.add(this, &M::dominantKeyText_, &M::dominantKeyTextChanged,
        [snapshot] { return qt(stabilizer::keyText(snapshot().dominantKey)); });
  t.add(this, &M::ratioText_, &M::ratioTextChanged, [snapshot] { return qt(stabilizer::ratioText(snapshot().dominantRatio)); });
  t.add(this, &M::confidenceText_, &M::confidenceTextChanged,
        [snapshot] { return qt(stabilizer::confidenceText(snapshot().dominantConfidence)); });
  t.add(this, &M::silenceText_, &M::silenceTextChanged,
        [snapshot] { return qt(stabilizer::secondsText(snapshot().silenceRemaining)); });
  // The hold time is the edited one, not the applied one.
  t.add(this, &M::hysteresisText_, &M::hysteresisTextChanged, [this, snapshot] {
    const auto s = snapshot();
    if (!s.pendingKey) return QString();
    return qt(stabilizer::hysteresisLine(*s.pendingKey, s.pendingSeconds, draft_.switchHoldSeconds));
  });
  // The list is rebuilt on each refresh but compared by content, so it signals only when an entry
  // differs or moves.
  t.add(this, &M::distribution_, &M::distributionChanged, [snapshot] {
    QVariantList out;
    for (const auto& entry : snapshot().distribution) {
      out.push_back(QVariantMap{{QStringLiteral("key"), qt(entry.key.description())},
                                {QStringLiteral("ratio"), qt(stabilizer::ratioText(entry.ratio))}});
    }
    return out;
  });
  const QSignalBlocker quiet(this);
  tracked().refresh();
}

QVariantMap StabilizerModel::specs() {
  QVariantMap out;
  for (const auto& s : stabilizer::fieldSpecs()) {
    out.insert(fieldName(s), QVariantMap{{QStringLiteral("from"), s.min},
                                         {QStringLiteral("to"), s.max},
                                         {QStringLiteral("step"), s.step},
                                         {QStringLiteral("title"), qt(s.title)},
                                         {QStringLiteral("note"), qt(s.note)}});
  }
  return out;
}

QVariantMap StabilizerModel::draft() const {
  QVariantMap out;
  for (const auto& s : stabilizer::fieldSpecs()) out.insert(fieldName(s), stabilizer::value(draft_, s.field));
  return out;
}

QVariantMap StabilizerModel::valueTexts() const {
  using stabilizer::Field;
  QVariantMap out;
  for (const auto& s : stabilizer::fieldSpecs()) {
    const bool band = s.field == Field::bandLowHz || s.field == Field::bandHighHz;
    out.insert(fieldName(s), qt(band ? stabilizer::bandLabel(draft_, s.field) : stabilizer::sliderValueText(draft_, s.field)));
  }
  return out;
}

void StabilizerModel::setDraft(const StabilizerConfig& config) {
  // An equal configuration stops here, so a slider that moves within one step signals nothing.
  if (config == draft_) return;
  draft_ = config;
  Q_EMIT draftChanged();
  // hysteresisText_ depends on draft_, so it is recomputed now instead of at the bridge's next
  // refresh. Calling tracked() directly also works without a bridge, where the base's refresh()
  // returns early.
  tracked().refresh();
}

void StabilizerModel::appeared() {
  // Only the first appearance loads the stored configuration; coming back to the panel later keeps
  // edits not yet applied.
  if (didLoad_) return;
  didLoad_ = true;
  Q_EMIT didLoadChanged();
  setDraft(*state().stabilizerConfig);
}

void StabilizerModel::setValue(const QString& field, double value) {
  const auto which = stabilizer::fieldNamed(utf8(field));
  if (!which) return;
  // Edits a copy, so that setDraft() can still compare it with the old draft_.
  StabilizerConfig next = draft_;
  stabilizer::setValue(next, *which, value);
  setDraft(next);
}

void StabilizerModel::apply() {
  if (hasState()) state().updateStabilizerConfig(draft_);
}

void StabilizerModel::restoreDefaults() {
  // Without a bridge the working copy stays as it is too, so it does not show defaults that were
  // not applied.
  if (!hasState()) return;
  const StabilizerConfig defaults;
  AppState& s = state();
  s.updateStabilizerConfig(defaults);
  s.log("稳定化参数已恢复默认");
  setDraft(defaults);
}

}  // namespace kadenzo::ui
