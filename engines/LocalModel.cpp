#include "engines/LocalModel.h"

#include "core/AppFolder.h"

#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

#include <cmath>

namespace quen {

const QList<LocalModel>& catalog() {
  static const QList<LocalModel> entries{
    {QStringLiteral("gemma-4-e2b-it"), QStringLiteral("Gemma 4 E2B"), QStringLiteral("Google"), QStringLiteral("google/gemma-4-E2B-it"),
     QStringLiteral("mlx-community/gemma-4-e2b-it-8bit"), QStringLiteral("4adf15748de9e1a0097b6274cee9c15836c41c37"),
     QStringLiteral("03dcf209f3f549b4075e7191e77cf69b3d48e1b2"), 4.9, 5.6, 0.16, 86,
     QStringLiteral("Apache 2.0"), true, false},
    {QStringLiteral("gemma-4-e4b-it"), QStringLiteral("Gemma 4 E4B"), QStringLiteral("Google"), QStringLiteral("google/gemma-4-E4B-it"),
     QStringLiteral("mlx-community/gemma-4-e4b-it-8bit"), QStringLiteral("4ecc2ba63bcac23ba4a767fc87025b1450f84c9c"),
     QStringLiteral("4255b21bd9a9d3fc807ef7abd80373f5e3a52a73"), 7.9, 8.3, 0.37, 82,
     QStringLiteral("Apache 2.0"), false, false},
    {QStringLiteral("qwen3.5-2b-it"), QStringLiteral("Qwen3.5 2B"), QStringLiteral("Alibaba"), QStringLiteral("Qwen/Qwen3.5-2B"),
     QStringLiteral("mlx-community/Qwen3.5-2B-MLX-8bit"), QStringLiteral("15852e8c16360a2fea060d615a32b45270f8a8fc"),
     QStringLiteral("e6ffd0033d03c9efa880984e611028e0da63905f"), 2.0, 2.5, 0.1, 50,
     QStringLiteral("Apache 2.0"), false, false},
    {QStringLiteral("ministral-3-3b-it"), QStringLiteral("Ministral 3 3B"), QStringLiteral("Mistral AI"), QStringLiteral("mistralai/Ministral-3-3B-Instruct-2512-BF16"),
     QStringLiteral("mlx-community/Ministral-3-3B-Instruct-2512-8bit"), QStringLiteral("ef287ce8b4b5f858eaf679e9d6402265beb8624f"),
     QStringLiteral("79ebb6ee5067d20a89765e54f43449cadccb66ff"), 3.6, 4.2, 0.65, 45,
     QStringLiteral("Apache 2.0"), false, true},
    {QStringLiteral("llama-3.2-3b-it"), QStringLiteral("Llama 3.2 3B"), QStringLiteral("Meta"), QStringLiteral("unsloth/Llama-3.2-3B-Instruct"),
     QStringLiteral("mlx-community/Llama-3.2-3B-Instruct-8bit"), QStringLiteral("006f5dcd1393c3add266de40994ba96225e9689d"),
     QStringLiteral("ff054899609078569493def2823f9acd2780c0c9"), 3.4, 3.5, 0.22, 59,
     QStringLiteral("Llama licence"), false, false},
    {QStringLiteral("qwen3.5-0.8b-it"), QStringLiteral("Qwen3.5 0.8B"), QStringLiteral("Alibaba"), QStringLiteral("Qwen/Qwen3.5-0.8B"),
     QStringLiteral("mlx-community/Qwen3.5-0.8B-MLX-8bit"), QStringLiteral("2fc06364715b967f1860aea9cf38778875588b17"),
     QStringLiteral("45917392c34ba9b095b192a5acfad126ab764ed9"), 0.8, 0.9, 0.08, 45,
     QStringLiteral("Apache 2.0"), false, false},
    {QStringLiteral("smollm3-3b-it"), QStringLiteral("SmolLM3 3B"), QStringLiteral("Hugging Face"), QStringLiteral("HuggingFaceTB/SmolLM3-3B"),
     QStringLiteral("mlx-community/SmolLM3-3B-8bit"), QStringLiteral("fcdab600285a1a9288ed2b08a38e2499bb9cca79"),
     QStringLiteral("316f091e34982bc6eaf7f6cc1db82bdb77ac2103"), 3.3, 3.4, 0.26, 55,
     QStringLiteral("Apache 2.0"), false, false},
    {QStringLiteral("lfm2.5-1.2b-it"), QStringLiteral("LFM2.5 1.2B"), QStringLiteral("Liquid AI"), QStringLiteral("LiquidAI/LFM2.5-1.2B-Instruct"),
     QStringLiteral("mlx-community/LFM2.5-1.2B-Instruct-8bit"), QStringLiteral("b9d816ab510f9a28dca37cb182e9da8b0226e13c"),
     QStringLiteral("e8c415057d2eb9e4ef19e57692d6bdbca96a74d2"), 1.2, 1.3, 0.08, 55,
     QStringLiteral("LFM licence"), false, false},  };
  return entries;
}

const LocalModel& defaultModel() { return catalog().first(); }

const LocalModel& find(const QString& id) {
  for (const LocalModel& model : catalog())
    if (model.id == id) return model;
  return defaultModel();
}

QString modelsFolder() { return appFolder() + QStringLiteral("/models"); }

QString modelFolder(const LocalModel& model) { return childPath(modelsFolder(), model.id); }

bool isInstalled(const LocalModel& model) {
  const QString folder = modelFolder(model);
  return !folder.isEmpty() && QFileInfo(folder + QStringLiteral("/config.json")).exists();
}

QString logoName(const LocalModel& model) {
  if (model.maker == QLatin1String("Google")) return QStringLiteral("ProviderGoogle");
  if (model.maker == QLatin1String("Alibaba")) return QStringLiteral("ProviderQwen");
  if (model.maker == QLatin1String("Mistral AI")) return QStringLiteral("ProviderMistral");
  if (model.maker == QLatin1String("Meta")) return QStringLiteral("ProviderMeta");
  if (model.maker == QLatin1String("Hugging Face")) return QStringLiteral("ProviderHuggingFace");
  return QStringLiteral("ProviderLiquid");
}

std::set<QString> installedFiles(const LocalModel& model) {
  std::set<QString> files;
  const QString folder = modelFolder(model);
  if (folder.isEmpty()) return files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) files.insert(path);
  }
  return files;
}

QString diskSizeText(qint64 bytes) {
  const double gigabytes = double(bytes) / 1e9;
  return QString::asprintf(gigabytes >= 10 ? "%.0f GB" : "%.1f GB", gigabytes) + QStringLiteral(" on disk");
}

std::optional<QString> diskSizeText(const LocalModel& model) {
  if (!isInstalled(model)) return std::nullopt;
  qint64 total = 0;
  for (const QString& path : installedFiles(model)) {
    struct stat st {};
    // Allocated, not apparent, size: st_blocks counts 512-byte units.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) total += qint64(st.st_blocks) * 512;
  }
  return diskSizeText(total);
}

ModelRatings ratings(const LocalModel& model) {
  ModelRatings r;
  if (const auto share = model.sendableShare) {
    const int s = *share;
    r.intelligence = s > 74 ? 5 : s > 59 ? 4 : s > 51 ? 3 : s < 48 ? 1 : 2;
    r.intelligenceDetail = QString::number(s) + QStringLiteral("% of test cases had a suggestion worth sending as is");
  } else {
    r.intelligenceDetail = QStringLiteral("Not benchmarked yet");
  }
  if (const auto first = model.firstSeconds) {
    const double f = *first;
    r.speed = f <= 0.15 ? 5 : f <= 0.25 ? 4 : f <= 0.4 ? 3 : f <= 0.7 ? 2 : 1;
    r.speedDetail = QString::asprintf("%.2f s to the first suggestion", f);
  } else {
    r.speedDetail = QStringLiteral("Not measured yet");
  }
  const double m = model.memoryGB;
  r.size = m <= 1 ? 5 : m <= 1.5 ? 4 : m <= 2.5 ? 3 : m <= 3.5 ? 2 : 1;
  r.sizeDetail = QString::asprintf(std::round(m) == m ? "%.0f" : "%.1f", m) +
                 QStringLiteral(" GB of memory while it runs, ") + QString::asprintf("%.1f", model.downloadGB) +
                 QStringLiteral(" GB to download");
  return r;
}

}  // namespace quen
