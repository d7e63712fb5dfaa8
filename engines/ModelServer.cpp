#include "engines/ModelServer.h"

namespace quen {
namespace {

class DunmarrowModelServer : public ModelServer {
 public:
  explicit DunmarrowModelServer(std::shared_ptr<engine::DunmarrowServer> server) : server_(std::move(server)) {}

  QFuture<Outcome> suggest(const SuggestRequest& request, std::function<void(const SuggestEvent&)> onEvent) override {
    return server_->suggest(request, std::move(onEvent));
  }
  void cancel(qint64 id) override { server_->cancel(id); }
  QFuture<QString> readAhead(const QString& instructions, const QString& shared, const QString& prompt) override {
    return server_->readAhead(instructions, shared, prompt);
  }
  QFuture<QString> keepWarm(const QStringList& instructions) override { return server_->keepWarm(instructions); }
  QFuture<void> shutDown() override { return server_->shutDown(); }
  double loadSeconds() const override { return server_->loadSeconds(); }

 private:
  std::shared_ptr<engine::DunmarrowServer> server_;
};

}  // namespace

std::shared_ptr<ModelServer> modelServer(std::shared_ptr<engine::DunmarrowServer> server) {
  return std::make_shared<DunmarrowModelServer>(std::move(server));
}

ModelServerOpener dunmarrowOpener() {
  return [](const QString& folder, bool fixMistralRegex, const CancellationToken& cancel) -> std::shared_ptr<ModelServer> {
    return modelServer(engine::DunmarrowServer::open(std::filesystem::path(folder.toStdString()), fixMistralRegex, cancel));
  };
}

}  // namespace quen
