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
  QFuture<void> shutDown() override { return server_->shutDown(); }
  double loadSeconds() const override { return server_->loadSeconds(); }

 private:
  std::shared_ptr<engine::DunmarrowServer> server_;
};

}  // namespace

ModelServerOpener dunmarrowOpener() {
  return [](const QString& folder, bool fixMistralRegex, const CancellationToken& cancel) -> std::shared_ptr<ModelServer> {
    return std::make_shared<DunmarrowModelServer>(
        engine::DunmarrowServer::open(std::filesystem::path(folder.toStdString()), fixMistralRegex, cancel));
  };
}

}  // namespace quen
