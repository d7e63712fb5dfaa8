#pragma once
// The loaded local model as the local engine drives it: the operations of
// DunmarrowServer behind an interface, so the engine can run on a scripted
// server in tests. Every member may be called from any thread.

#include "core/CancellationToken.h"
#include "engine/DunmarrowServer.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quen {

class ModelServer {
 public:
  using Outcome = engine::DunmarrowServer::Outcome;

  virtual ~ModelServer() = default;

  // onEvent is called on the server's own thread, in order.
  virtual QFuture<Outcome> suggest(const SuggestRequest& request, std::function<void(const SuggestEvent&)> onEvent) = 0;
  virtual void cancel(qint64 id) = 0;
  // A short status text: "page read in N ms", "page already read", "failed: ...".
  virtual QFuture<QString> readAhead(const QString& instructions, const QString& shared, const QString& prompt) = 0;
  // Reads the prompt prefixes of these instructions ahead, giving way to
  // requests: "instructions read in N ms", "instructions already read",
  // "failed: ...". Empty when the server keeps nothing warm.
  virtual QFuture<QString> keepWarm(const QStringList& instructions) {
    Q_UNUSED(instructions);
    return QtFuture::makeReadyFuture(QString());
  }
  virtual QFuture<void> shutDown() = 0;
  virtual double loadSeconds() const = 0;
};

// Opens a model folder into a server; blocks, so it runs off the main
// thread. Throws an exception whose text says why it could not. Cancelling
// the token ends the open at its next step with quen::CancelledError, after
// freeing what it made.
using ModelServerOpener = std::function<std::shared_ptr<ModelServer>(const QString& folder, bool fixMistralRegex,
                                                                      const CancellationToken& cancel)>;

// Opens DunmarrowServer.
ModelServerOpener dunmarrowOpener();
// The engine's view of an opened DunmarrowServer.
std::shared_ptr<ModelServer> modelServer(std::shared_ptr<engine::DunmarrowServer> server);

}  // namespace quen
