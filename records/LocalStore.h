#pragma once
// The settings-and-records store "QuenbrookLocal": SQLite through Qt Sql,
// schema version 1.0.0, holding exactly PersistedSettings, DisabledHost,
// SavedFeedback and AcceptedSample. Every insert, update and delete is its
// own committed statement, so a crash loses nothing already written.
//
// A new file is readable by the user only. When the file cannot be opened,
// or holds another schema version or tables of another shape (it is then
// left untouched), the store runs in memory (nothing kept across runs) and
// says so in a warning; when even that fails, `open` throws StoreError.
//
// Main thread only (one Qt Sql connection per store).

#include "records/PersistentModel.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quen {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LocalStore {
 public:
  enum class Order { oldestFirst, newestFirst };

  // appFolder()/QuenbrookLocal.store
  static QString defaultPath();

  // Opens (creating it if needed) the store at `path`; falls back to an
  // in-memory store. Throws StoreError when no store can be opened.
  static std::unique_ptr<LocalStore> open(const QString& path = defaultPath());
  ~LocalStore();
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  bool inMemory() const { return inMemory_; }

  // The one settings record: the first there is, or a new one inserted with
  // the defaults (a failed save is ignored).
  PersistedSettings settings();
  std::vector<PersistedSettings> fetchSettings();
  bool update(const PersistedSettings& settings);

  std::vector<DisabledHost> fetchDisabledHosts();
  // Inserts `record` and sets its id; a host already present is not added
  // again and `record` takes that record's id.
  bool insert(DisabledHost& record);
  bool remove(const DisabledHost& record);

  std::vector<SavedFeedback> fetchFeedback(Order order = Order::oldestFirst);
  bool insert(SavedFeedback& record);
  bool remove(const SavedFeedback& record);

  std::vector<AcceptedSample> fetchAcceptedSamples(Order order = Order::oldestFirst);
  bool insert(AcceptedSample& record);
  bool remove(const AcceptedSample& record);

  // Writes are committed as they happen; true while the store works.
  bool save();

 private:
  LocalStore(QString connection, bool inMemory);
  QString connection_;
  bool inMemory_;
};

}  // namespace quen
