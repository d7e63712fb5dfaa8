#pragma once
// Test helpers: SmolLM2 as published (bf16) and as mlx-lm's 8-bit conversion,
// and mlx-lm's logits and greedy ids for a prompt (reference.py in the venv).

#include "core/testing/TestModels.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstring>
#include <string>
#include <vector>

namespace quen::models::testing {

inline const QString smolLM2Repo = QStringLiteral("HuggingFaceTB/SmolLM2-135M-Instruct");
inline const QString chatPrompt =
    QStringLiteral("<|im_start|>user\nWhat is the capital of France?<|im_end|>\n<|im_start|>assistant\n");

// Runs reference.py with `args`; empty on success, else why it failed.
inline QString runReference(const QStringList& args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(::quen::testing::venvPython(),
                QStringList{QStringLiteral(QUEN_SOURCE_DIR "/engine/models/testing/reference.py")} + args);
  if (!process.waitForFinished(600000)) return QStringLiteral("reference.py did not finish");
  const QString output = QString::fromUtf8(process.readAll());
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return QStringLiteral("reference.py failed: ") + output;
  return {};
}

inline QString testModelCache() {
  QString cache = qEnvironmentVariable("QUENBROOK_TEST_MODELS");
  return cache.isEmpty() ? QDir::homePath() + "/.cache/quenbrook-test-models" : cache;
}

// The 8-bit, group-64 conversion of the bf16 folder, made once and cached.
inline ::quen::testing::FetchedModel quantizedModel(const ::quen::testing::FetchedModel& source,
                                                    const QString& name) {
  ::quen::testing::FetchedModel out;
  if (source.folder.isEmpty()) return source;
  const QString folder = testModelCache() + "/converted/" + name;
  const QString error = runReference({"convert", source.folder, folder, "--bits", "8", "--group-size", "64"});
  if (!error.isEmpty()) {
    out.error = error;
    return out;
  }
  out.folder = folder;
  return out;
}

struct Reference {
  std::vector<int> ids;
  std::vector<int> greedy;
  int width = 0;
  std::vector<float> logits;  // [ids.size(), width]
  QString error;
};

// Reads a reference run written as <prefix>.json (ids, greedy, width) and
// <prefix>.f32 (the logits) into `ref`, setting `ref.error` if incomplete.
inline void readReference(const QString& prefix, Reference& ref) {
  QFile json(prefix + ".json");
  json.open(QIODevice::ReadOnly);
  const QJsonObject obj = QJsonDocument::fromJson(json.readAll()).object();
  for (const auto& v : obj["ids"].toArray()) ref.ids.push_back(v.toInt());
  for (const auto& v : obj["greedy"].toArray()) ref.greedy.push_back(v.toInt());
  ref.width = obj["width"].toInt();
  QFile raw(prefix + ".f32");
  raw.open(QIODevice::ReadOnly);
  const QByteArray bytes = raw.readAll();
  ref.logits.resize(bytes.size() / sizeof(float));
  std::memcpy(ref.logits.data(), bytes.constData(), ref.logits.size() * sizeof(float));
  if (ref.logits.size() != ref.ids.size() * static_cast<size_t>(ref.width)) ref.error = "reference logits are truncated";
}

// mlx-lm's results for `text` on the model in `folder`, computed once and
// cached beside the test models.
inline Reference referenceRun(const QString& folder, const QString& text, int steps) {
  Reference ref;
  const QByteArray key = QCryptographicHash::hash((folder + '\n' + text).toUtf8(), QCryptographicHash::Sha1).toHex();
  const QString prefix = testModelCache() + "/reference/" + QString::fromLatin1(key) + "-" + QString::number(steps);
  ref.error = runReference({"run", folder, "--text", text, "--out", prefix, "--steps", QString::number(steps)});
  if (!ref.error.isEmpty()) return ref;
  readReference(prefix, ref);
  return ref;
}

struct Synthetic {
  std::vector<float> logits;  // [ids.size(), width]
  int width = 0;
  QString error;
};

// Builds the random-weight checkpoint of `config` into `folder` with mlx-lm
// (reference.py synthetic, with `options` such as "--hub-layout") and reads
// mlx-lm's logits for `ids`.
inline Synthetic syntheticReference(const QString& folder, const std::string& config, const std::vector<int32_t>& ids,
                                    const QStringList& options = {}) {
  Synthetic out;
  QStringList idText;
  for (int id : ids) idText << QString::number(id);
  out.error = runReference(QStringList{"synthetic", folder, "--config", QString::fromStdString(config), "--ids",
                                       idText.join(',')} + options);
  if (!out.error.isEmpty()) return out;
  QFile width(folder + "/width");
  QFile raw(folder + "/logits.f32");
  if (!width.open(QIODevice::ReadOnly) || !raw.open(QIODevice::ReadOnly)) {
    out.error = QStringLiteral("reference.py wrote no logits");
    return out;
  }
  out.width = width.readAll().trimmed().toInt();
  const QByteArray bytes = raw.readAll();
  out.logits.resize(bytes.size() / sizeof(float));
  std::memcpy(out.logits.data(), bytes.constData(), out.logits.size() * sizeof(float));
  if (out.width <= 0 || out.logits.size() != ids.size() * static_cast<size_t>(out.width))
    out.error = QStringLiteral("reference logits are truncated");
  return out;
}

}  // namespace quen::models::testing
