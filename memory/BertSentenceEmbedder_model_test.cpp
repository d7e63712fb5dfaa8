#include "memory/BertSentenceEmbedder.h"

#include "core/testing/TestModels.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <iostream>

#include <cmath>

namespace quen {
namespace {

const QString repo = QString::fromLatin1(BertSentenceEmbedder::defaultRepo);
const QStringList modelFiles{"*.json", "vocab.txt", "model.safetensors"};

QStringList sampleTexts() {
  QString longText;
  for (int i = 0; i < 120; ++i) longText += QStringLiteral("The committee met again on day %1 to discuss the budget. ").arg(i);
  return {
      QStringLiteral("hi"),
      QStringLiteral("Thanks, that works for me. See you on Friday at 8:15 by the north gate!"),
      QStringLiteral("mail.google.com\nRe: Budget approval - Gmail\nMessage Body\nCan you approve it by Friday?"),
      longText,  // far past the 256-token limit
      QStringLiteral("Könnten Sie mir bitte die Unterlagen bis Montag schicken?"),
      QStringLiteral("明日の会議は十時からです。"),
      QStringLiteral("Ça marche 👍 à demain"),
      QStringLiteral("   \t "),
  };
}

TEST(BertSentenceEmbedder, AgreesWithTheOnnxReference) {
  QUEN_REQUIRE_MODEL(model, repo, modelFiles);
  QUEN_REQUIRE_MODEL(onnx, "Xenova/all-MiniLM-L6-v2", {"*.json", "onnx/model.onnx"});
  BertSentenceEmbedder embedder(model.folder.toStdString(), repo + "#" + QDir(model.folder).dirName());
  EXPECT_EQ(embedder.load(), repo + "#" + QDir(model.folder).dirName());
  EXPECT_EQ(embedder.maxTokens(), 256);

  const QStringList texts = sampleTexts();
  QProcess reference;
  reference.start(testing::venvPython(), {QStringLiteral(QUEN_SOURCE_DIR "/memory/testing/embedding_reference.py"),
                                          onnx.folder, model.folder});
  QJsonArray input;
  for (const QString& t : texts) input.append(t);
  reference.write(QJsonDocument(input).toJson());
  reference.closeWriteChannel();
  ASSERT_TRUE(reference.waitForFinished(300000));
  ASSERT_EQ(reference.exitCode(), 0) << reference.readAllStandardError().toStdString();
  const QJsonArray expected = QJsonDocument::fromJson(reference.readAllStandardOutput()).object()["vectors"].toArray();
  ASSERT_EQ(expected.size(), texts.size());

  double worst = 0;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const std::optional<Vector> ours = embedder.embed(texts[i]);
    ASSERT_TRUE(ours) << texts[i].toStdString();
    const QJsonArray theirs = expected[i].toArray();
    ASSERT_EQ(qsizetype(ours->size()), theirs.size());
    double dot = 0, a = 0, b = 0;
    for (size_t k = 0; k < ours->size(); ++k) {
      const double x = (*ours)[k], y = theirs[qsizetype(k)].toDouble();
      dot += x * y;
      a += x * x;
      b += y * y;
    }
    EXPECT_NEAR(std::sqrt(a), 1.0, 1e-5) << "normalised";
    EXPECT_GE(dot / std::sqrt(a * b), 1.0 - 1e-4) << texts[i].left(40).toStdString();
    worst = std::max(worst, 1.0 - dot / std::sqrt(a * b));
  }
  std::cout << "[reference] largest cosine distance from onnxruntime: " << worst << "\n";
  // Float rounding apart from the reference's, no more.
  EXPECT_LT(worst, 1e-9);
  EXPECT_FALSE(embedder.embed(QString()));
}

TEST(BertSentenceEmbedder, AFolderWithoutAModelSaysWhy) {
  BertSentenceEmbedder missing("/nonexistent/model", "x#1");
  try {
    missing.load();
    FAIL() << "loaded nothing";
  } catch (const EmbedderUnavailable& e) {
    EXPECT_STREQ(e.what(), "No on-device embedding model for English");
  }
  BertSentenceEmbedder coming("/nonexistent/model", "x#1", [] { return true; });
  try {
    coming.load();
    FAIL() << "loaded nothing";
  } catch (const EmbedderUnavailable& e) {
    EXPECT_STREQ(e.what(), "The on-device embedding model is still downloading");
  }
}

}  // namespace
}  // namespace quen
