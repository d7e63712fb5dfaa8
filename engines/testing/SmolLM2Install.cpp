#include "engines/testing/SmolLM2Install.h"

#include "engines/LocalModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quen::testing {

LocalModel smolLM2Model() {
  LocalModel m;
  m.id = "smollm2-135m-it";
  m.name = "SmolLM2 135M";
  m.maker = "Hugging Face";
  m.repo = m.weights = "HuggingFaceTB/SmolLM2-135M-Instruct";
  m.downloadGB = 0.3;
  m.memoryGB = 0.4;
  m.licence = "Apache 2.0";
  return m;
}

void placeModel(const QString& from, const LocalModel& model) {
  QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(from).relativeFilePath(path);
    if (relative.startsWith('.')) continue;
    const QString target = modelFolder(model) + "/" + relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    ASSERT_TRUE(QFile::copy(QFileInfo(path).canonicalFilePath(), target)) << target.toStdString();
  }
}

}  // namespace quen::testing
