#pragma once
// The settings-and-records store "QuenbrookLocal": SQLite through Qt Sql,
// schema version 1.0.0, holding exactly PersistedSettings, DisabledHost,
// SavedFeedback and AcceptedSample. Every insert, update and delete is its
// own committed statement, so a crash loses nothing already written.
//
// A new file is readable by the user only. When the file cannot be opened,
// fails SQLite's integrity check, or holds another schema version or tables
// of another shape (it is then left untouched), the store runs in memory
// (nothing kept across runs) and says so in a warning; a read-only file is
// copied into memory and runs there, with a warning; when even that fails,
// `open` throws StoreError.
//
// A write that finds the file locked by another program waits at most
// `busyMilliseconds` and is then kept, in order with the writes after it,
// and tried again every `retryMilliseconds` until it goes through; it counts
// as done. A kept insert leaves the record's id at 0.
//
// Main thread only (one Qt Sql connection per store).

#include "records/PersistentModel.h"

#include <QTimer>

#include <QString>
#include <QVariantList>

#include <functional>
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

  static constexpr int busyMilliseconds = 50;
  static constexpr int retryMilliseconds = 1000;

  // appFolder()/QuenbrookLocal.store
  static QString defaultPath();

  // Opens (creating it if needed) the store at `path`; falls back to an
  // in-memory store. Throws StoreError when no store can be opened.
  static std::unique_ptr<LocalStore> open(const QString& path = defaultPath());
  ~LocalStore();
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  bool inMemory() const { return inMemory_; }
  // Why the store is not as it should be (in memory, read-only, writes
  // waiting for a lock); empty while it is.
  const QString& problem() const { return problem_; }
  // Writes kept until the file is no longer locked.
  int waitingWrites() const { return int(waiting_.size()); }
  // Told each new `problem`, at once the current one when it is not empty.
  void setProblemListener(std::function<void(const QString& problem)> listener);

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
  struct Write {
    QString sql;
    QVariantList values;
  };
  enum class Outcome { done, kept, failed };

  LocalStore(QString connection, bool inMemory, QString problem);
  // Runs one write, or keeps it while the file is locked.
  Outcome write(const QString& sql, const QVariantList& values, qint64* insertedId = nullptr,
                int* rowsAffected = nullptr);
  // Tries the kept writes in order; stops at the first still locked out.
  void retryWaiting();
  void setProblem(const QString& problem);
  // False when the table cannot be read at all.
  bool readSettings(std::vector<PersistedSettings>& out);

  QString connection_;
  bool inMemory_;
  QString problem_;
  bool warnedReadOnly_ = false;
  std::vector<Write> waiting_;
  std::unique_ptr<QTimer> retry_;
  std::function<void(const QString&)> listener_;
};

}  // namespace quen
