/*
 * Derives what the cloud library page shows from the application state and turns the page's
 * actions into calls on that state. The constructor registers a formula with its change signal for
 * the derived texts and flags, while refreshed() rebuilds the row lists and settles whatever waits
 * for the stored secret or the keyring. The cloud list stays unread until appeared() has run once,
 * filled the drafts and started the first search. Actions that search or clear the mirror rebuild
 * that list at once; the record lists follow with the next refresh.
 */
#include "ui/viewmodels/CloudLibraryModel.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>

#include "models/FeishuConfig.h"
#include "models/UnicodeText.h"
#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/LibraryTexts.h"

namespace kadenzo::ui {

namespace {

// The values of a row are given by position, so the order here must match the order in which
// refreshCloudRows() and refreshRecordRows() fill them.
const QList<QByteArray> kCloudRoles{"songName", "artist", "keyText", "timeText"};
const QList<QByteArray> kManualRoles{"title", "artist", "keyText"};
const QList<QByteArray> kAutoRoles{"title", "artist", "keyText", "hitsText"};

template <class T>
std::vector<T> firstRows(const std::vector<T>& all, int limit) {
  // A list shorter than the limit is copied whole: 3 records with a limit of 40 give 3 rows, 75
  // songs with a limit of 60 give 60.
  const auto n = std::min(all.size(), static_cast<std::size_t>(limit));
  return std::vector<T>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

CloudLibraryModel::CloudLibraryModel(QObject* parent)
    : StateViewModel(parent), cloudRows_(kCloudRoles), manualRows_(kManualRoles), autoRows_(kAutoRoles) {
  using M = CloudLibraryModel;
  auto& t = tracked();
  // Each value reads the state through the model set from QML; without one it keeps its default.
  auto syncState = [this] { return hasState() ? *state().syncState : SyncState::empty; };
  t.add(this, &M::cachedCountText_, &M::cachedCountTextChanged,
        [this, syncState] {
          // Without a state the library counts as one that opens, so no problem is suggested
          // before there is anything to read.
          const bool opens = !hasState() || !state().libraryProblem->has_value();
          return qt(texts::cachedCountText(syncState().cachedCount, opens));
        });
  t.add(this, &M::lastSyncText_, &M::lastSyncTextChanged, [syncState] {
    const SyncState state = syncState();
    return state.lastSyncAt ? qt(texts::lastSyncLabel(state)) + QStringLiteral(" ") + shortDateTime(*state.lastSyncAt)
                            : QString();
  });
  t.add(this, &M::connected_, &M::connectedChanged, [syncState] { return texts::isConnected(syncState()); });
  t.add(this, &M::connectionText_, &M::connectionTextChanged,
        [syncState] { return qt(texts::connectionText(texts::isConnected(syncState()))); });
  t.add(this, &M::statusTimeText_, &M::statusTimeTextChanged, [syncState] {
    const auto at = syncState().lastSyncAt;
    return at ? QStringLiteral("· ") + shortDateTime(*at) : QString();
  });
  t.add(this, &M::lastError_, &M::lastErrorChanged, [syncState] {
    const auto error = syncState().lastError;
    return error ? qt(*error) : QString();
  });
  // The secret arrives with a new effective configuration, which refreshes this.
  t.add(this, &M::testButtonText_, &M::testButtonTextChanged, [this] {
    // The pending secret matters only during a test; the hasState() check has to come before
    // state() is used.
    return qt(texts::testButtonText(isTesting_, isTesting_ && hasState() && state().isAppSecretPending()));
  });
  t.add(this, &M::syncProgress_, &M::syncProgressChanged,
        [this] { return hasState() ? qt(*state().syncProgress) : QString(); });
  t.add(this, &M::manualTotalText_, &M::manualTotalTextChanged,
        [this] { return qt(texts::totalText(hasState() ? *state().manualCount : 0)); });
  t.add(this, &M::autoTotalText_, &M::autoTotalTextChanged,
        [this] { return qt(texts::totalText(hasState() ? *state().autoCount : 0)); });
  t.add(this, &M::canClearAuto_, &M::canClearAutoChanged,
        [this] { return hasState() && *state().autoCount != 0; });
  t.add(this, &M::libraryProblem_, &M::libraryProblemChanged, [this] {
    const auto problem = hasState() ? *state().libraryProblem : std::nullopt;
    return problem ? qt(*problem) : QString();
  });
  // The first refresh gives the texts their starting values; this object's signals stay blocked
  // until the constructor returns.
  const QSignalBlocker quiet(this);
  tracked().refresh();
}

CloudLibraryModel::~CloudLibraryModel() = default;

QString CloudLibraryModel::shortDateTime(runtime::TimePoint time, const QLocale& locale) {
  // The cast drops what is below a millisecond (1.2345 s gives 1234). Qt counts from the Unix
  // epoch, so the time point must count from there too.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return locale.toString(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime), QLocale::ShortFormat);
}

void CloudLibraryModel::refreshed() {
  refreshCloudRows(false);
  refreshRecordRows();
  // The stored secret has been read and the user has not typed meanwhile, so the field can take
  // it. The flag is lowered first, which makes this happen once per wait.
  if (secretAwaited_ && hasState() && !state().isAppSecretPending()) {
    secretAwaited_ = false;
    secretDraft_ = state().feishuOverrides().appSecret;
    Q_EMIT secretDraftReset(qt(secretDraft_));
  }
  if (!reportAwaitingKeyring_.isEmpty()) {
    // The saved report doubles as a marker: while the page still shows that exact text, a late
    // keyring refusal belongs to it. With no warning yet, the wait goes on to the next refresh.
    if (syncReport_ != reportAwaitingKeyring_) {
      reportAwaitingKeyring_.clear();  // another report took its place
    } else if (const auto warning = state().unkeptSecretWarning()) {
      const QString report = reportAwaitingKeyring_ + QStringLiteral("\n⚠️ ") + qt(*warning);
      // Emptied before the report changes, so a refresh set off by the change signal finds nothing
      // left to append.
      reportAwaitingKeyring_.clear();
      setSyncReport(report);
    }
  }
}

void CloudLibraryModel::refreshCloudRows(bool force) {
  // Nothing is read before the page first shows.
  if (!hasState() || !didLoad_) return;
  AppState& s = state();
  // Every change of the mirror (a sync, clearing it) ends in a new sync state. The last search's
  // rows may be gone or changed then: run it again, so the list never shows rows the mirror no
  // longer holds. (An empty result needs nothing: the preview reads the mirror itself.)
  const bool mirrorChanged = *s.syncState != seenSyncState_;
  if (mirrorChanged) {
    // Remembered before searching, so a refresh caused by the search itself does not take the
    // mirror for changed again.
    seenSyncState_ = *s.syncState;
    searchAgain();
  }
  // Otherwise the preview is read again only when the search changed.
  if (!force && !mirrorChanged && *s.cloudSearchResults == seenResults_) return;
  // Recorded on forced rebuilds as well; otherwise the next ordinary refresh would compare with
  // older results and rebuild for nothing.
  seenResults_ = *s.cloudSearchResults;
  const std::vector<CloudSong> preview = s.cloudPreview();
  std::vector<KeyedListModel::Row> rows;
  for (const auto& song : firstRows(preview, kCloudRowsShown)) {
    rows.push_back({qt(song.id),
                    {qt(texts::oneLine(song.songName)), qt(texts::oneLine(song.artist)), qt(song.key.description()),
                     qt(texts::cloudTime(song.updatedAt))}});
  }
  cloudRows_.setRows(std::move(rows));
  // Emptiness is judged on the preview, not on the shortened rows. The flag starts as true, so a
  // first preview without songs emits nothing.
  if (mirrorEmpty_ != preview.empty()) {
    mirrorEmpty_ = preview.empty();
    Q_EMIT mirrorEmptyChanged();
  }
}

void CloudLibraryModel::searchAgain() {
  AppState& s = state();
  // This repeats the query that produced the results, not query_, which may hold text the user has
  // typed but not searched for yet.
  if (!s.cloudSearchResults->empty()) s.searchCloud(*s.cloudSearchQuery);
}

// Unlike the cloud rows, these lists do not wait for the first appearance and are rebuilt on every
// call.
void CloudLibraryModel::refreshRecordRows() {
  if (!hasState()) return;
  const AppState& s = state();
  std::vector<KeyedListModel::Row> manual;
  for (const auto& r : firstRows(*s.manualRecords, kManualRowsShown)) {
    // The row's id is the song key, the same value deleteManualRecord() looks a record up by.
    manual.push_back({qt(r.songKey), {qt(texts::recordTitle(r.title, r.songKey)), qt(r.artist), qt(r.key.description())}});
  }
  manualRows_.setRows(std::move(manual));
  std::vector<KeyedListModel::Row> cached;
  for (const auto& r : firstRows(*s.autoRecords, kAutoRowsShown)) {
    cached.push_back({qt(r.songKey),
                      {qt(texts::recordTitle(r.title, r.songKey)), qt(r.artist), qt(r.key.description()),
                       qt(texts::hitsText(r.hits))}});
  }
  autoRows_.setRows(std::move(cached));
}

void CloudLibraryModel::setAppIDDraft(const QString& text) {
  if (appIDDraft_ == text) return;
  appIDDraft_ = text;
  Q_EMIT appIDDraftChanged();
}

void CloudLibraryModel::setLinkDraft(const QString& text) {
  if (linkDraft_ == text) return;
  linkDraft_ = text;
  Q_EMIT linkDraftChanged();
}

void CloudLibraryModel::setTableDraft(const QString& text) {
  if (tableDraft_ == text) return;
  tableDraft_ = text;
  Q_EMIT tableDraftChanged();
}

void CloudLibraryModel::setSecretDraft(const QString& text) {
  secretDraft_ = utf8(text);
  // Any edit, even to an empty text, ends the wait: refreshed() no longer overwrites the field,
  // and a save stores what was typed.
  secretAwaited_ = false;
}

void CloudLibraryModel::setQuery(const QString& text) {
  if (query_ == text) return;
  query_ = text;
  Q_EMIT queryChanged();
}

void CloudLibraryModel::setSyncReport(const QString& text) {
  if (syncReport_ == text) return;
  syncReport_ = text;
  Q_EMIT syncReportChanged();
}

void CloudLibraryModel::setTesting(bool testing) {
  if (isTesting_ == testing) return;
  isTesting_ = testing;
  Q_EMIT isTestingChanged();
  // isTesting_ belongs to this model, not to the application state, so the button text that
  // depends on it has to be refreshed by hand.
  tracked().refresh();
}

void CloudLibraryModel::appeared() {
  if (didLoad_) return;
  // Set before the work below because refreshCloudRows() returns early while it is false.
  didLoad_ = true;
  Q_EMIT didLoadChanged();
  AppState& s = state();
  const FeishuConfig overrides = s.feishuOverrides();
  setAppIDDraft(qt(overrides.appID));
  secretDraft_ = overrides.appSecret;
  // If the secret is still being read, the field is filled with what is known now and refreshed()
  // fills it again later.
  secretAwaited_ = s.isAppSecretPending();
  Q_EMIT secretDraftReset(qt(secretDraft_));
  setLinkDraft(qt(overrides.link));
  setTableDraft(qt(overrides.tableID));
  s.refreshLocalStores();
  s.searchCloud("");
  // Taken as seen after the stores were read again, so the forced rebuild below does not run the
  // search a second time.
  seenSyncState_ = *s.syncState;
  tracked().refresh();
  refreshCloudRows(true);
  refreshRecordRows();
}

void CloudLibraryModel::testConnection() {
  if (isTesting_ || !hasState()) return;
  // Raised before the call, so that even an immediate answer leaves the flag lowered at the end.
  setTesting(true);
  // The page may be closed before the answer comes; the guarded pointer is then null and the
  // report is dropped.
  state().testCloudConnection([self = QPointer<CloudLibraryModel>(this)](const std::string& report) {
    if (!self) return;
    self->setSyncReport(qt(report));
    self->setTesting(false);
  });
}

void CloudLibraryModel::saveOverrides() {
  if (!hasState()) return;
  FeishuConfig overrides;
  overrides.appID = text::trimWhitespaceAndNewlines(utf8(appIDDraft_));
  // Trimming turns " abc " into "abc" and a draft of blanks into an empty override.
  overrides.appSecret = text::trimWhitespaceAndNewlines(secretDraft_);
  overrides.link = text::trimWhitespaceAndNewlines(utf8(linkDraft_));
  overrides.tableID = text::trimWhitespaceAndNewlines(utf8(tableDraft_));
  overrides.autoSyncOnLaunch = true;
  // A save that did not reach the disk is not reported as saved. A secret not yet read stays as
  // it is stored.
  const std::optional<std::string> failure = state().applyFeishuOverrides(overrides, secretAwaited_);
  QString report = failure ? qt("⚠️ " + *failure) : QStringLiteral("已保存");
  const auto warning = state().unkeptSecretWarning();
  if (warning) report += QStringLiteral("\n⚠️ ") + qt(*warning);
  // Shown first, then remembered below as the same text, because refreshed() compares the two.
  // There is nothing to wait for when a warning is already included or the secret is empty.
  setSyncReport(report);
  // The desktop's keyring answers later: should it refuse the secret, the report says so then.
  reportAwaitingKeyring_ = !warning && !overrides.appSecret.empty() ? report : QString();
}

void CloudLibraryModel::clearOverrides() {
  if (!hasState()) return;
  setAppIDDraft({});
  secretDraft_.clear();
  // Without this, a stored secret that finishes loading later would be put back into the emptied
  // field.
  secretAwaited_ = false;
  Q_EMIT secretDraftReset({});
  setLinkDraft({});
  setTableDraft({});
  const std::optional<std::string> failure = state().applyFeishuOverrides(FeishuConfig{"", "", "", "", true});
  setSyncReport(failure ? qt("⚠️ " + *failure) : QStringLiteral("已恢复内置地址"));
}

void CloudLibraryModel::fullRefresh() {
  if (hasState()) state().syncNow(true);
}

void CloudLibraryModel::clearCloudCache() {
  if (!hasState()) return;
  state().clearCloudCache();
  // Rows of the last search may have gone with the mirror, so it runs again before the rebuild
  // reads the results.
  if (didLoad_) searchAgain();
  refreshCloudRows(true);
}

void CloudLibraryModel::search() {
  if (!hasState()) return;
  state().searchCloud(utf8(query_));
  refreshCloudRows(true);
}

void CloudLibraryModel::listAll() {
  if (!hasState()) return;
  setQuery({});
  state().searchCloud("");
  refreshCloudRows(true);
}

void CloudLibraryModel::deleteManualRecord(const QString& songKey) {
  if (!hasState()) return;
  AppState& s = state();
  const std::string key = utf8(songKey);
  const auto& records = *s.manualRecords;
  const auto it = std::find_if(records.begin(), records.end(), [&key](const ManualKeyRecord& r) { return r.songKey == key; });
  // An unknown key, such as one whose record has just been removed, is ignored.
  if (it == records.end()) return;
  // A copy: the operation replaces the list the record lives in.
  const ManualKeyRecord record = *it;
  s.clearManualRecord(record);
}

void CloudLibraryModel::clearAutoCache() {
  if (hasState()) state().clearAutoCache();
}

}  // namespace kadenzo::ui
