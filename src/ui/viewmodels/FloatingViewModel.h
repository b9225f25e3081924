#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

class AppStateModel;

// The floating panel's values and actions, recomputed from the application state after every
// refresh of its model: the key's source (its raw value) and whether analysis runs, the status
// text, the source label, tag and help, the song lines, the decision line, the confidence text and
// bar value, the intensity and its percentage, the control numbers and the Root and Scale values
// being sent, and the pause and mode buttons' symbol and help. Each property signals only when its
// value changed. The actions are the bridge's.
//
// `intensity` is the state's intensity for the knob and the slider, which turn it by many small
// steps: a write goes through the bridge's one intensity setter, which reports it at once, so the
// next step of the same turn of the event loop starts from it.
//
// Threads: main thread.
class FloatingViewModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY intensityChanged)
  Q_PROPERTY(QString keySource READ keySource NOTIFY keySourceChanged)
  Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY sourceLabelChanged)
  Q_PROPERTY(QString sourceTag READ sourceTag NOTIFY sourceTagChanged)
  Q_PROPERTY(QString sourceHelp READ sourceHelp NOTIFY sourceHelpChanged)
  Q_PROPERTY(QString compactSongLine READ compactSongLine NOTIFY compactSongLineChanged)
  Q_PROPERTY(QString expandedSongLine READ expandedSongLine NOTIFY expandedSongLineChanged)
  Q_PROPERTY(QString decisionLine READ decisionLine NOTIFY decisionLineChanged)
  Q_PROPERTY(QString confidenceText READ confidenceText NOTIFY confidenceTextChanged)
  Q_PROPERTY(double confidenceBarValue READ confidenceBarValue NOTIFY confidenceBarValueChanged)
  Q_PROPERTY(QString intensityText READ intensityText NOTIFY intensityTextChanged)
  Q_PROPERTY(int rootCCValue READ rootCCValue NOTIFY rootCCValueChanged)
  Q_PROPERTY(int scaleCCValue READ scaleCCValue NOTIFY scaleCCValueChanged)
  Q_PROPERTY(QString controlNumbersText READ controlNumbersText NOTIFY controlNumbersTextChanged)
  Q_PROPERTY(QString pauseSymbol READ pauseSymbol NOTIFY pauseSymbolChanged)
  Q_PROPERTY(QString pauseHelp READ pauseHelp NOTIFY pauseHelpChanged)
  Q_PROPERTY(QString modeHelp READ modeHelp NOTIFY modeHelpChanged)

 public:
  explicit FloatingViewModel(QObject* parent = nullptr);

  double intensity() const { return intensity_; }
  void setIntensity(double percent);
  QString keySource() const { return keySource_; }
  bool isAnalyzing() const { return isAnalyzing_; }
  QString statusText() const { return statusText_; }
  QString sourceLabel() const { return sourceLabel_; }
  QString sourceTag() const { return sourceTag_; }
  QString sourceHelp() const { return sourceHelp_; }
  QString compactSongLine() const { return compactSongLine_; }
  QString expandedSongLine() const { return expandedSongLine_; }
  QString decisionLine() const { return decisionLine_; }
  QString confidenceText() const { return confidenceText_; }
  double confidenceBarValue() const { return confidenceBarValue_; }
  QString intensityText() const { return intensityText_; }
  int rootCCValue() const { return rootCCValue_; }
  int scaleCCValue() const { return scaleCCValue_; }
  QString controlNumbersText() const { return controlNumbersText_; }
  QString pauseSymbol() const { return pauseSymbol_; }
  QString pauseHelp() const { return pauseHelp_; }
  QString modeHelp() const { return modeHelp_; }

  // ---- actions (the panel's buttons) ----
  Q_INVOKABLE void togglePause();
  Q_INVOKABLE void cycleDetectionMode();
  Q_INVOKABLE void openMainWindow();
  Q_INVOKABLE void toggleFloating();

 Q_SIGNALS:
  void intensityChanged();
  void keySourceChanged();
  void isAnalyzingChanged();
  void statusTextChanged();
  void sourceLabelChanged();
  void sourceTagChanged();
  void sourceHelpChanged();
  void compactSongLineChanged();
  void expandedSongLineChanged();
  void decisionLineChanged();
  void confidenceTextChanged();
  void confidenceBarValueChanged();
  void intensityTextChanged();
  void rootCCValueChanged();
  void scaleCCValueChanged();
  void controlNumbersTextChanged();
  void pauseSymbolChanged();
  void pauseHelpChanged();
  void modeHelpChanged();

 private:
  double intensity_ = 0;
  QString keySource_;
  bool isAnalyzing_ = false;
  QString statusText_;
  QString sourceLabel_;
  QString sourceTag_;
  QString sourceHelp_;
  QString compactSongLine_;
  QString expandedSongLine_;
  QString decisionLine_;
  QString confidenceText_;
  double confidenceBarValue_ = 0;
  QString intensityText_;
  int rootCCValue_ = 0;
  int scaleCCValue_ = 0;
  QString controlNumbersText_;
  QString pauseSymbol_;
  QString pauseHelp_;
  QString modeHelp_;
};

}  // namespace kadenzo::ui
