// Sentence embeddings per second: our BERT encoder on MLX against
// onnxruntime on the hub's ONNX export of the same model, on the same texts.
//
//   build/bench/quen_bench_embeddings [--texts N] [--repeat R]

#include "bench/Timing.h"
#include "core/testing/TestModels.h"
#include "memory/BertSentenceEmbedder.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Place descriptions and messages of mixed lengths, as the memories embed them.
QStringList benchTexts(int count) {
  const QStringList parts{
      "mail.google.com\nRe: Budget approval - Gmail\nMessage Body\nCan you approve the attached budget by Friday?",
      "Thanks, that works for me.",
      "app.slack.com\nGeneral - Workspace - Slack\nMessage #general\nreminder that the office is closed on monday",
      "The committee met again to discuss the budget, the hiring plan and the roadmap for the next two quarters, "
      "and agreed to revisit the open questions at the next meeting after everyone has read the draft.",
  };
  QStringList out;
  for (int i = 0; i < count; ++i) out << parts[i % parts.size()] + QStringLiteral(" (%1)").arg(i);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int count = 64, repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--texts")) count = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
  }
  const QString repo = QString::fromLatin1(quen::BertSentenceEmbedder::defaultRepo);
  const auto model = quen::testing::fetchTestModel(repo, {"*.json", "vocab.txt", "model.safetensors"});
  const auto onnx = quen::testing::fetchTestModel("Xenova/all-MiniLM-L6-v2", {"*.json", "onnx/model.onnx"});
  if (model.folder.isEmpty() || onnx.folder.isEmpty()) {
    std::fprintf(stderr, "cannot fetch the models: %s %s\n", qPrintable(model.error), qPrintable(onnx.error));
    return 1;
  }
  const QStringList texts = benchTexts(count);

  quen::BertSentenceEmbedder ours(model.folder.toStdString(), repo + "#" + QDir(model.folder).dirName());
  ours.load();
  const double oursMs = quen::bench::timeMs(
      [&] {
        for (const QString& t : texts) ours.embed(t);
      },
      repeat, 60000);

  QProcess reference;
  reference.start(quen::testing::venvPython(),
                  {QStringLiteral(QUEN_SOURCE_DIR "/memory/testing/embedding_reference.py"), onnx.folder,
                   model.folder, "--repeat", QString::number(repeat + 1)});
  QJsonArray input;
  for (const QString& t : texts) input.append(t);
  reference.write(QJsonDocument(input).toJson());
  reference.closeWriteChannel();
  if (!reference.waitForFinished(600000) || reference.exitCode() != 0) {
    std::fprintf(stderr, "reference failed: %s\n", reference.readAllStandardError().constData());
    return 1;
  }
  const double theirsMs =
      QJsonDocument::fromJson(reference.readAllStandardOutput()).object()["seconds"].toDouble() * 1000.0;

  const double oursRate = count / (oursMs / 1000.0), theirsRate = count / (theirsMs / 1000.0);
  std::printf("texts: %d (all-MiniLM-L6-v2, one text per call)\n", count);
  std::printf("ours (MLX):         %8.1f embeddings/s\n", oursRate);
  std::printf("onnxruntime (ONNX): %8.1f embeddings/s\n", theirsRate);
  std::printf("ours / onnxruntime: %8.2f\n", oursRate / theirsRate);
  return 0;
}
