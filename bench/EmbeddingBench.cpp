// Sentence embeddings per second: our BERT encoder on MLX against
// onnxruntime on the hub's ONNX export of the same model, on the same texts,
// for short texts (about 20 tokens) and long ones (cut at 256 tokens), on
// one thread and on all of them.
//
//   build/bench/quen_bench_embeddings [--texts N] [--repeat R] [--threads T]
//
// T is the "all threads" count (default: the machine's hardware threads).

#include "bench/Timing.h"
#include "core/testing/TestModels.h"
#include "engine/kernels/KernelThreads.h"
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
#include <thread>

namespace {

// Messages and place descriptions of about 20 tokens, as the memories embed
// them.
QStringList shortTexts(int count) {
  const QStringList parts{
      "Thanks, that works for me. I will send the updated budget on Friday.",
      "mail.google.com\nRe: Budget approval - Gmail\nMessage Body\nCan you approve it?",
      "reminder that the office is closed on monday, see you all on tuesday",
      "running ten minutes late, start the meeting without me and I will join",
  };
  QStringList out;
  for (int i = 0; i < count; ++i) out << parts[i % parts.size()] + QStringLiteral(" (%1)").arg(i);
  return out;
}

// Window pieces long enough to be cut at 256 tokens.
QStringList longTexts(int count) {
  const QString paragraph =
      "The committee met again to discuss the budget, the hiring plan and the roadmap for the next two quarters, "
      "and agreed to revisit the open questions at the next meeting after everyone has read the draft. ";
  QStringList out;
  for (int i = 0; i < count; ++i) out << QStringLiteral("Piece %1. ").arg(i) + paragraph.repeated(8);
  return out;
}

struct Peer {
  QString onnxFolder, modelFolder;
  // onnxruntime's seconds per pass over `texts` on `threads` threads.
  double seconds(const QStringList& texts, int threads, int repeat) const {
    QProcess reference;
    reference.start(quen::testing::venvPython(),
                    {QStringLiteral(QUEN_SOURCE_DIR "/memory/testing/embedding_reference.py"), onnxFolder,
                     modelFolder, "--repeat", QString::number(repeat), "--threads", QString::number(threads)});
    QJsonArray input;
    for (const QString& t : texts) input.append(t);
    reference.write(QJsonDocument(input).toJson());
    reference.closeWriteChannel();
    if (!reference.waitForFinished(600000) || reference.exitCode() != 0) {
      std::fprintf(stderr, "reference failed: %s\n", reference.readAllStandardError().constData());
      std::exit(1);
    }
    return QJsonDocument::fromJson(reference.readAllStandardOutput()).object()["seconds"].toDouble();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int count = 32, repeat = 3, all = int(std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--texts")) count = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--threads")) all = std::atoi(argv[i + 1]);
  }
  const QString repo = QString::fromLatin1(quen::BertSentenceEmbedder::defaultRepo);
  const auto model = quen::testing::fetchTestModel(repo, {"*.json", "vocab.txt", "model.safetensors"});
  const auto onnx = quen::testing::fetchTestModel("Xenova/all-MiniLM-L6-v2", {"*.json", "onnx/model.onnx"});
  if (model.folder.isEmpty() || onnx.folder.isEmpty()) {
    std::fprintf(stderr, "cannot fetch the models: %s %s\n", qPrintable(model.error), qPrintable(onnx.error));
    return 1;
  }
  quen::BertSentenceEmbedder ours(model.folder.toStdString(), repo + "#" + QDir(model.folder).dirName());
  ours.load();
  const Peer peer{onnx.folder, model.folder};

  struct Set {
    const char* name;
    QStringList texts;
  };
  const Set sets[] = {{"short (~20 tokens)", shortTexts(count)}, {"long (256 tokens)", longTexts(std::max(4, count / 4))}};
  std::printf("all-MiniLM-L6-v2, one text per call; embeddings/s\n");
  std::printf("%-20s %8s %12s %12s %8s\n", "texts", "threads", "ours", "onnxruntime", "ratio");
  for (int threads : {1, all}) {
    quen::engine::setKernelThreadCount(threads);
    for (const Set& s : sets) {
      const double oursMs = quen::bench::timeMs(
          [&] {
            for (const QString& t : s.texts) ours.embed(t);
          },
          repeat, 60000);
      const double theirsMs = peer.seconds(s.texts, threads, repeat) * 1000.0;
      const double oursRate = s.texts.size() / (oursMs / 1000.0), theirsRate = s.texts.size() / (theirsMs / 1000.0);
      std::printf("%-20s %8d %12.1f %12.1f %8.2f\n", s.name, threads, oursRate, theirsRate, oursRate / theirsRate);
      std::fflush(stdout);
    }
  }
  quen::engine::setKernelThreadCount(0);
  return 0;
}
