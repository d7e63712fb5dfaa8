#include "app/EmbeddingModelInstall.h"

#include "core/Logging.h"
#include "memory/BertSentenceEmbedder.h"

namespace quen {

namespace {

const QLoggingCategory& log() { return logCategory("memory"); }

}  // namespace

InstallEntry EmbeddingModelInstall::entry() {
  const std::string repo = BertSentenceEmbedder::defaultRepo;
  return {QString::fromLatin1(folderName), engine::Source{repo, "main", repo, "main"}, 0.09};
}

EmbeddingModelInstall::EmbeddingModelInstall(std::filesystem::path appFolder, NetworkPath* network,
                                             ModelInstalls::Download download, QObject* parent)
    : QObject(parent) {
  ModelInstalls::Dependencies deps;
  deps.appFolder = std::move(appFolder);
  deps.catalog = {entry()};
  deps.defaultID = entry().id;
  deps.network = network;
  deps.download = std::move(download);
  deps.prefetchDeclined = [] { return false; };
  ModelInstalls::Hooks hooks;
  hooks.finished = [this](const InstallEntry& e) {
    if (installed()) {
      qCInfo(log()).noquote() << QStringLiteral("Sentence-embedding model %1 installed").arg(e.id);
      emit installedNow();
    }
  };
  installs_ = std::make_unique<ModelInstalls>(std::move(deps), std::move(hooks));
  connect(installs_.get(), &ModelInstalls::installersChanged, this,
          [this] { downloading_ = installs_->isInstalling(entry().id); });
  connect(installs_.get(), &ModelInstalls::installsChanged, this, [this] {
    const auto it = installs_->installs().find(entry().id);
    if (it == installs_->installs().end() || !it->second.fraction) return;
    const int tenth = int(*it->second.fraction * 10);
    if (tenth == loggedTenth_) return;
    loggedTenth_ = tenth;
    qCInfo(log()).noquote() << QStringLiteral("Downloading the sentence-embedding model: %1%")
                                   .arg(int(*it->second.fraction * 100));
  });
  connect(installs_.get(), &ModelInstalls::installErrorsChanged, this, [this] {
    const auto it = installs_->installErrors().find(entry().id);
    if (it != installs_->installErrors().end())
      qCWarning(log()).noquote() << QStringLiteral("Sentence-embedding model download failed: %1").arg(it->second);
  });
}

EmbeddingModelInstall::~EmbeddingModelInstall() = default;

std::filesystem::path EmbeddingModelInstall::folder() const { return installs_->modelFolder(entry()); }

bool EmbeddingModelInstall::installed() const { return installs_->isInstalled(entry()); }

void EmbeddingModelInstall::fetch() {
  if (installed() || installs_->isInstalling(entry().id)) return;
  installs_->startAtLaunch(false);
}

}  // namespace quen
