/*
 * Feeds the overview tab from the state and the bridge and passes user input back. Tracked entries
 * take some values ready-made from the bridge and build others from the state with the text
 * helpers. The writes and actions leave the members alone and do nothing without a state; a
 * changed value returns through its tracked entry. modes() stands apart, since it is computed on
 * call and has no entry.
 */
#include "ui/viewmodels/OverviewModel.h"

#include <QStringList>
#include <QVariantMap>

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/OverviewTexts.h"
#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui {

OverviewModel::OverviewModel(QObject* parent) : StateViewModel(parent) {
  using M = OverviewModel;
  auto& t = tracked();
  t.add(this, &M::keySource_, &M::keySourceChanged, [this] { return appState()->keySource(); });
  t.add(this, &M::isAnalyzing_, &M::isAnalyzingChanged, [this] { return appState()->isAnalyzing(); });
  t.add(this, &M::statusText_, &M::statusTextChanged, [this] { return appState()->statusText(); });
  t.add(this, &M::statusDotColor_, &M::statusDotColorChanged, [this] { return qt(texts::statusDotColor(*state().status)); });
  t.add(this, &M::confidenceText_, &M::confidenceTextChanged, [this] { return qt(texts::confidenceText(*state().confidence)); });
  t.add(this, &M::confidenceFraction_, &M::confidenceFractionChanged,
        [this] { return texts::progressFraction(*state().confidence); });
  t.add(this, &M::tiers_, &M::tiersChanged, [this] {
    // Read once before the loop, so all rows are compared with the same decision. An empty
    // optional equals no tier, so without a decision no row is active.
    const std::optional<KeySource> decided = *state().keySource;
    QVariantList out;
    for (KeySource tier : kAllKeySources) {
      out.push_back(QVariantMap{{QStringLiteral("source"), qt(rawValue(tier))},
                                {QStringLiteral("title"), qt(texts::tierTitle(tier))},
                                {QStringLiteral("reason"), qt(texts::tierReason(tier))},
                                {QStringLiteral("active"), decided == tier}});
    }
    return out;
  });
  t.add(this, &M::decisionLog_, &M::decisionLogChanged, [this] { return appState()->decisionLog(); });
  t.add(this, &M::decisionDetail_, &M::decisionDetailChanged, [this] { return appState()->decisionDetail(); });
  t.add(this, &M::songLine_, &M::songLineChanged, [this] { return qt(texts::songLine(*state().song)); });
  t.add(this, &M::intensity_, &M::intensityChanged, [this] { return appState()->intensity(); });
  // The stored intensity mapping is an input too, so saving a new mapping can alter this line
  // while the intensity stands still.
  t.add(this, &M::intensityLine_, &M::intensityLineChanged,
        [this] { return qt(texts::intensityLine(*state().intensity, state().mapping->intensity)); });
  t.add(this, &M::detectionMode_, &M::detectionModeChanged, [this] { return appState()->detectionMode(); });
  t.add(this, &M::pauseTitle_, &M::pauseTitleChanged, [this] { return qt(texts::pauseButtonTitle(*state().isDetectionPaused)); });
  // The prefix does not depend on the label: with an empty label it is shown alone.
  t.add(this, &M::mediaSourceText_, &M::mediaSourceTextChanged,
        [this] { return QStringLiteral("媒体来源：") + qt(*state().mediaSourceLabel); });
  t.add(this, &M::lastMessage_, &M::lastMessageChanged, [this] { return appState()->lastMessage(); });
}

// The property is CONSTANT, so QML expects no change signal; the result must not depend on
// anything that varies at run time.
QVariantList OverviewModel::modes() const {
  QVariantList out;
  for (DetectionMode mode : kAllDetectionModes) {
    out.push_back(QVariantMap{{QStringLiteral("value"), qt(rawValue(mode))}, {QStringLiteral("label"), qt(AppState::modeLabel(mode))}});
  }
  return out;
}

// Passes the percentage on as given; no limit is applied here.
void OverviewModel::setIntensity(double percent) {
  if (hasState()) appState()->setIntensity(percent);
}
// Expects the text listed under "value" in modes(), not the label. The parameter hides the
// rawValue() function used above.
void OverviewModel::setDetectionMode(const QString& rawValue) {
  if (hasState()) appState()->setDetectionMode(rawValue);
}

void OverviewModel::refreshMedia() {
  if (hasState()) appState()->refreshMedia();
}
// Carries no target value: the flag lives in the state, and pauseTitle is derived from it.
void OverviewModel::togglePause() {
  if (hasState()) appState()->togglePause();
}
void OverviewModel::toggleFloating() {
  if (hasState()) appState()->toggleFloating();
}
void OverviewModel::reapplyKey() {
  if (hasState()) appState()->reapplyKey();
}
void OverviewModel::clearLog() {
  // Clearing is a write of an empty value through the bridge's setter, not an operation of its
  // own.
  if (hasState()) appState()->setMidiLog({});
}

}  // namespace kadenzo::ui
