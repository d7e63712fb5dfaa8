#pragma once
// The fixed catalogue of open-weight models the application offers, where
// each comes from on the model hub (pinned commits), its sizes and measured
// scores, and what the disk says about it. Plain values and functions; any
// thread.

#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace quen {

struct LocalModel {
  QString id;     // folder name under the models folder; saved under "localModel"
  QString name;   // display name
  QString maker;  // also selects the logo
  QString repo;   // hub repository of the tokenizer, template and configuration
  QString weights;  // hub repository of the 8-bit MLX weights
  QString revision;         // commit of `repo`
  QString weightsRevision;  // commit of `weights`
  double downloadGB = 0;
  double memoryGB = 0;
  std::optional<double> firstSeconds;  // seconds to the first suggestion, when measured
  std::optional<int> sendableShare;    // percent of test cases worth sending as is, when benchmarked
  QString licence;
  bool recommended = false;
  bool fixMistralRegex = false;  // handed to the tokenizer loader

  bool operator==(const LocalModel&) const = default;
};

struct ModelRatings {
  int intelligence = 0;  // 0: not measured, else 1 to 5
  int speed = 0;         // 0: not measured, else 1 to 5
  int size = 1;          // 1 to 5
  QString intelligenceDetail;
  QString speedDetail;
  QString sizeDetail;

  bool operator==(const ModelRatings&) const = default;
};

// The eight built-in entries, in catalogue order.
const QList<LocalModel>& catalog();
// "gemma-4-e2b-it", the first entry.
const LocalModel& defaultModel();

// The entry with exactly this id, else the default entry.
const LocalModel& find(const QString& id);

// The "models" folder of the application folder, and an entry's folder in it.
QString modelsFolder();
QString modelFolder(const LocalModel& model);

// Whether the entry's folder holds "config.json" (nothing else is checked).
bool isInstalled(const LocalModel& model);
// The logo image asset's name, by maker.
QString logoName(const LocalModel& model);
// Paths of the regular files anywhere below the entry's folder.
std::set<QString> installedFiles(const LocalModel& model);
// "4.9 GB on disk" from the files' allocated sizes; none when not installed.
std::optional<QString> diskSizeText(const LocalModel& model);
// The text diskSizeText writes for this many allocated bytes.
QString diskSizeText(qint64 bytes);
ModelRatings ratings(const LocalModel& model);

}  // namespace quen
