#pragma once
// Fetches the sentence-embedding model the memories use into
// appFolder()/models/all-MiniLM-L6-v2 once, the way catalogue models are
// fetched: in the background, resumable, held back while the network is
// offline or metered, its progress logged. Main thread only, except
// `downloading`.

#include "engines/ModelInstall.h"

#include <atomic>
#include <memory>

namespace quen {

class EmbeddingModelInstall : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* folderName = "all-MiniLM-L6-v2";

  // `download` replaces the model downloader (tests).
  explicit EmbeddingModelInstall(std::filesystem::path appFolder, NetworkPath* network,
                                 ModelInstalls::Download download = {}, QObject* parent = nullptr);
  ~EmbeddingModelInstall() override;

  static InstallEntry entry();
  std::filesystem::path folder() const;
  bool installed() const;
  // Starts the download unless the model is there or on its way; resumes
  // an interrupted one.
  void fetch();
  // Whether a download runs. Any thread.
  bool downloading() const { return downloading_.load(); }
  const ModelInstalls& installs() const { return *installs_; }

 signals:
  // The model is in place.
  void installedNow();

 private:
  std::unique_ptr<ModelInstalls> installs_;
  std::atomic<bool> downloading_{false};
  int loggedTenth_ = -1;
};

}  // namespace quen
