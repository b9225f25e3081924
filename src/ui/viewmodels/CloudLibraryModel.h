#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <vector>

#include "models/Records.h"
#include "runtime/Clock.h"
#include "ui/viewmodels/AppStateModel.h"
#include "ui/viewmodels/KeyedListModel.h"
#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// The cloud library page's model: the texts of its header and status, the edited connection
// overrides, the last report, the search query, and the three lists (the mirror's rows, the manual
// records, the cached analysis results), all derived from the application state, and the page's
// actions on it. The page holds nothing else.
//
// The application secret of the overrides is write-only here: the page's masked field hands each
// edit to setSecretDraft(), and the model hands a stored or cleared value back to that field only
// through secretDraftReset(). No property of this model carries it, and nothing here logs it.
// When the page first shows while the stored secret is still being read (the desktop's keyring
// may be asking the user to unlock it), the field takes the secret once it is in, unless the user
// has typed in it; a save before then keeps the stored secret.
//
// The connection test and the full refresh run on the sync manager's worker; their results come
// back on the main thread. A test asked for while the stored secret is still being read waits for
// it, and its button says so. Searching and listing read the database from the main thread.
//
// Threads: main thread.
class CloudLibraryModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool didLoad READ didLoad NOTIFY didLoadChanged)
  // Header.
  Q_PROPERTY(QString cachedCountText READ cachedCountText NOTIFY cachedCountTextChanged)
  Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY lastSyncTextChanged)
  // Status row and report.
  Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
  Q_PROPERTY(QString connectionText READ connectionText NOTIFY connectionTextChanged)
  Q_PROPERTY(QString statusTimeText READ statusTimeText NOTIFY statusTimeTextChanged)
  Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
  Q_PROPERTY(QString syncReport READ syncReport NOTIFY syncReportChanged)
  Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
  Q_PROPERTY(QString testButtonText READ testButtonText NOTIFY testButtonTextChanged)
  // Overrides being edited (the secret is not among them, see above).
  Q_PROPERTY(QString appIDDraft READ appIDDraft WRITE setAppIDDraft NOTIFY appIDDraftChanged)
  Q_PROPERTY(QString linkDraft READ linkDraft WRITE setLinkDraft NOTIFY linkDraftChanged)
  Q_PROPERTY(QString tableDraft READ tableDraft WRITE setTableDraft NOTIFY tableDraftChanged)
  // Sync card.
  Q_PROPERTY(QString syncProgress READ syncProgress NOTIFY syncProgressChanged)
  // Search card.
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(kadenzo::ui::KeyedListModel* cloudRows READ cloudRows CONSTANT)
  Q_PROPERTY(bool mirrorEmpty READ mirrorEmpty NOTIFY mirrorEmptyChanged)
  // Record lists.
  Q_PROPERTY(kadenzo::ui::KeyedListModel* manualRows READ manualRows CONSTANT)
  Q_PROPERTY(QString manualTotalText READ manualTotalText NOTIFY manualTotalTextChanged)
  Q_PROPERTY(kadenzo::ui::KeyedListModel* autoRows READ autoRows CONSTANT)
  Q_PROPERTY(QString autoTotalText READ autoTotalText NOTIFY autoTotalTextChanged)
  Q_PROPERTY(bool canClearAuto READ canClearAuto NOTIFY canClearAutoChanged)
  // Why the local library cannot be opened, shown where its lists would be; "" while it can.
  Q_PROPERTY(QString libraryProblem READ libraryProblem NOTIFY libraryProblemChanged)

 public:
  // Rows shown at most (the totals count all).
  static constexpr int kCloudRowsShown = 60;
  static constexpr int kManualRowsShown = 40;
  static constexpr int kAutoRowsShown = 20;

  explicit CloudLibraryModel(QObject* parent = nullptr);
  ~CloudLibraryModel() override;

  // A moment in the platform's short date and short time style of `locale`, in local time.
  [[nodiscard]] static QString shortDateTime(runtime::TimePoint time, const QLocale& locale = QLocale::system());


  [[nodiscard]] bool didLoad() const { return didLoad_; }
  [[nodiscard]] QString cachedCountText() const { return cachedCountText_; }
  [[nodiscard]] QString lastSyncText() const { return lastSyncText_; }
  [[nodiscard]] bool connected() const { return connected_; }
  [[nodiscard]] QString connectionText() const { return connectionText_; }
  [[nodiscard]] QString statusTimeText() const { return statusTimeText_; }
  [[nodiscard]] QString lastError() const { return lastError_; }
  [[nodiscard]] QString syncReport() const { return syncReport_; }
  [[nodiscard]] bool isTesting() const { return isTesting_; }
  [[nodiscard]] QString testButtonText() const { return testButtonText_; }
  [[nodiscard]] QString appIDDraft() const { return appIDDraft_; }
  [[nodiscard]] QString linkDraft() const { return linkDraft_; }
  [[nodiscard]] QString tableDraft() const { return tableDraft_; }
  void setAppIDDraft(const QString& text);
  void setLinkDraft(const QString& text);
  void setTableDraft(const QString& text);
  [[nodiscard]] QString syncProgress() const { return syncProgress_; }
  [[nodiscard]] QString query() const { return query_; }
  void setQuery(const QString& text);
  [[nodiscard]] KeyedListModel* cloudRows() { return &cloudRows_; }
  [[nodiscard]] bool mirrorEmpty() const { return mirrorEmpty_; }
  [[nodiscard]] KeyedListModel* manualRows() { return &manualRows_; }
  [[nodiscard]] QString manualTotalText() const { return manualTotalText_; }
  [[nodiscard]] KeyedListModel* autoRows() { return &autoRows_; }
  [[nodiscard]] QString autoTotalText() const { return autoTotalText_; }
  [[nodiscard]] bool canClearAuto() const { return canClearAuto_; }
  [[nodiscard]] QString libraryProblem() const { return libraryProblem_; }

  // The edited secret (as typed; trimmed when saved).
  Q_INVOKABLE void setSecretDraft(const QString& text);
  // Starts the connection test; its report replaces syncReport when it comes back.
  Q_INVOKABLE void testConnection();
  // Stores the trimmed drafts as the overrides (the drafts keep what was typed).
  Q_INVOKABLE void saveOverrides();
  // Empties the drafts and the stored overrides: the built-in connection applies again.
  Q_INVOKABLE void clearOverrides();
  Q_INVOKABLE void fullRefresh();
  Q_INVOKABLE void clearCloudCache();
  // Searches the mirror for the query as typed.
  Q_INVOKABLE void search();
  // Empties the query and lists the first rows of the whole mirror.
  Q_INVOKABLE void listAll();
  // Deletes the manual record with this song key.
  Q_INVOKABLE void deleteManualRecord(const QString& songKey);
  Q_INVOKABLE void clearAutoCache();

 Q_SIGNALS:
  // The secret field's text is to become `text` (at the first appearance and after clearing).
  void secretDraftReset(const QString& text);

  void didLoadChanged();
  void cachedCountTextChanged();
  void lastSyncTextChanged();
  void connectedChanged();
  void connectionTextChanged();
  void statusTimeTextChanged();
  void lastErrorChanged();
  void syncReportChanged();
  void isTestingChanged();
  void testButtonTextChanged();
  void appIDDraftChanged();
  void linkDraftChanged();
  void tableDraftChanged();
  void syncProgressChanged();
  void queryChanged();
  void mirrorEmptyChanged();
  void manualTotalTextChanged();
  void autoTotalTextChanged();
  void canClearAutoChanged();
  void libraryProblemChanged();

 protected:
  // The page's first appearance (later calls do nothing): the drafts take the stored overrides,
  // the record lists and the sync state are read again, and the result list starts as the first
  // rows of the whole mirror.
  void appeared() override;

 private:
  void refreshed() override;
  void refreshCloudRows(bool force);
  // Runs the last search again on the mirror as it is now (when it found anything).
  void searchAgain();
  void refreshRecordRows();
  void setSyncReport(const QString& text);
  void setTesting(bool testing);


  bool didLoad_ = false;
  bool isTesting_ = false;
  QString testButtonText_;
  QString syncReport_;
  // The report of the last save while the keyring's answer to its secret is still to come.
  QString reportAwaitingKeyring_;
  QString appIDDraft_;
  std::string secretDraft_;
  // The secret field was filled while the stored secret was still being read, and not edited since.
  bool secretAwaited_ = false;
  QString linkDraft_;
  QString tableDraft_;
  QString query_;

  QString cachedCountText_;
  QString lastSyncText_;
  bool connected_ = false;
  QString connectionText_;
  QString statusTimeText_;
  QString lastError_;
  QString syncProgress_;
  bool mirrorEmpty_ = true;
  QString manualTotalText_;
  QString autoTotalText_;
  bool canClearAuto_ = false;
  QString libraryProblem_;

  // What the result list was last built from.
  std::vector<CloudSong> seenResults_;
  SyncState seenSyncState_;
  KeyedListModel cloudRows_;
  KeyedListModel manualRows_;
  KeyedListModel autoRows_;
};

}  // namespace kadenzo::ui
