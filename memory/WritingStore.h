#pragma once
// The writing memory's own store "QuenbrookWriting": one SQLite file holding
// `WritingSample` records at schema version 1.0.0. A new file is readable by
// the user only. Inserts, deletes and new dates are committed as they
// happen; new vectors wait for `saveVectors`. Deleted rows are overwritten
// on disk, so forgotten texts cannot be read back from the file.
//
// Main thread only (one Qt Sql connection per store).

#include "records/PersistentModel.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quen {

class WritingStore {
 public:
  // appFolder()/QuenbrookWriting.store
  static QString defaultPath();

  // Opens (creating it if needed) the store at `path`; none, with the reason
  // in `problem`, when the file cannot be opened or holds another schema
  // (it is then left untouched).
  static std::unique_ptr<WritingStore> open(const QString& path, QString* problem = nullptr);
  ~WritingStore();
  WritingStore(const WritingStore&) = delete;
  WritingStore& operator=(const WritingStore&) = delete;

  // Every sample, newest `createdAt` first; none when the read fails.
  std::optional<std::vector<WritingSample>> fetchAll();
  // Inserts `sample` and sets its id.
  bool insert(WritingSample& sample);
  bool updateCreatedAt(const WritingSample& sample);
  // Writes `vector` and `embedder` of every sample given, in one transaction.
  bool saveVectors(const std::vector<WritingSample>& samples);
  bool remove(RecordId id);
  // Deletes every sample and compacts the file.
  bool removeAll();

 private:
  explicit WritingStore(QString connection);
  QString connection_;
};

}  // namespace quen
