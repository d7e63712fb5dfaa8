#include "engines/LocalModelEngine.h"

#include "core/AppFolder.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "engines/Background.h"
#include "platform/linux/NmNetworkPath.h"
#include "prompt/PromptBuilder.h"

namespace quen {
namespace {

const QLoggingCategory& localLog() { return logCategory("local-model"); }

QString describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

InstallEntry installEntry(const LocalModel& model) {
  return {model.id,
          engine::Source{model.repo.toStdString(), model.revision.toStdString(), model.weights.toStdString(),
                         model.weightsRevision.toStdString()},
          model.downloadGB};
}

ModelInstalls::Dependencies catalogueDownloads() {
  ModelInstalls::Dependencies deps;
  deps.appFolder = std::filesystem::path(appFolder().toStdString());
  for (const LocalModel& model : catalog()) deps.catalog.push_back(installEntry(model));
  deps.defaultID = defaultModel().id;
  // Launch-time downloads wait while NetworkManager says offline or metered.
  static NmNetworkPath network;
  deps.network = &network;
  return deps;
}

}  // namespace

QString typingEngineRawValue(TypingEngine engine) {
  return engine == TypingEngine::apple ? QStringLiteral("apple") : QStringLiteral("gemma");
}

std::optional<TypingEngine> typingEngineFromRawValue(const QString& raw) {
  if (raw == QLatin1String("apple")) return TypingEngine::apple;
  if (raw == QLatin1String("gemma")) return TypingEngine::local;
  return std::nullopt;
}

LocalModelEngine::LocalModelEngine(ModelServerOpener opener, RequestLog& log, QObject* parent)
    : LocalModelEngine(std::move(opener), log, catalogueDownloads(), parent) {}

LocalModelEngine::LocalModelEngine(ModelServerOpener opener, RequestLog& log,
                                   ModelInstalls::Dependencies downloads, QObject* parent)
    : QObject(parent),
      opener_(std::move(opener)),
      log_(log),
      model_(defaultModel()),
      completeInstructions_(PromptBuilder::instructions(CompleteMode::complete, QString())),
      draftInstructions_(PromptBuilder::instructions(CompleteMode::draft, QString())) {
  const auto isCurrent = [this](const InstallEntry& entry) { return entry.id == model_.id; };
  ModelInstalls::Hooks hooks;
  hooks.filesChanged = [this] { noteModelFilesChanged(); };
  hooks.finished = [this, isCurrent](const InstallEntry& entry) {
    if (isCurrent(entry)) downloadEnded(model_);
  };
  hooks.removing = [this, isCurrent](const InstallEntry& entry) {
    if (isCurrent(entry)) stop();
  };
  hooks.removed = [this, isCurrent](const InstallEntry& entry) {
    if (isCurrent(entry)) setDerivedStatus();
  };
  downloads_ = std::make_unique<ModelInstalls>(std::move(downloads), std::move(hooks));
}

LocalModelEngine::~LocalModelEngine() {
  loading_.cancel();
  if (server_) server_->shutDown();
}

LocalModelEngine& LocalModelEngine::shared() {
  static LocalModelEngine* engine = new LocalModelEngine();  // never torn down
  return *engine;
}

void LocalModelEngine::setEnabled(bool enabled) {
  QUEN_ASSERT_MAIN_THREAD();
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  emit enabledChanged();
}

void LocalModelEngine::setStatus(Status status) {
  if (status_ == status) return;
  status_ = std::move(status);
  emit statusChanged();
}

void LocalModelEngine::setServer(std::shared_ptr<ModelServer> server) {
  if (server_ == server) return;
  server_ = std::move(server);
  emit serverChanged();
}

LocalModelEngine::Status LocalModelEngine::derivedStatus() const {
  return isInstalled(model_) ? Status::stopped() : Status::modelMissing();
}

void LocalModelEngine::setDerivedStatus() { setStatus(derivedStatus()); }

void LocalModelEngine::select(const LocalModel& model) {
  QUEN_ASSERT_MAIN_THREAD();
  if (model == model_) return;
  model_ = model;
  emit modelChanged();
  if (enabled_) {
    stop();
    load();
  } else {
    setDerivedStatus();
  }
}

void LocalModelEngine::load() {
  QUEN_ASSERT_MAIN_THREAD();
  if (server_ || status_.kind == Status::Kind::starting) return;
  if (!isInstalled(model_)) {
    setStatus(Status::modelMissing());
    return;
  }
  setStatus(Status::starting());
  const qint64 generation = ++generation_;
  const LocalModel model = model_;
  qCInfo(localLog()).noquote() << QStringLiteral("Loading %1").arg(model.id);

  const QString folder = modelFolder(model);
  // A stop, and so any newer load, cancels this one: it ends at its next step
  // rather than running to the end beside the newer one.
  loading_ = CancellationToken();
  runInBackground<std::shared_ptr<ModelServer>>(
      [opener = opener_, folder, fix = model.fixMistralRegex, cancel = loading_] { return opener(folder, fix, cancel); })
      .then(this, [this, generation, model](QFuture<std::shared_ptr<ModelServer>> opened) {
        std::shared_ptr<ModelServer> server;
        std::exception_ptr error;
        try {
          server = opened.result();
        } catch (...) {
          error = std::current_exception();
        }
        if (generation_ != generation) {
          // Overtaken by a stop or a newer load: undo it.
          if (server) server->shutDown();
          return;
        }
        if (error) {
          const QString text = describe(error);
          setStatus(Status::failed(QStringLiteral("Could not load ") + model.name + QStringLiteral(": ") + text));
          qCWarning(localLog()).noquote() << QStringLiteral("Loading %1 failed: %2").arg(model.id, text);
          return;
        }
        setServer(server);
        setStatus(Status::ready());
        qCInfo(localLog()).noquote()
            << QString::asprintf("%s ready, loaded in %f s", model.id.toUtf8().constData(), server->loadSeconds());
        keepWarm();
      });
}

QStringList LocalModelEngine::warmInstructions() const { return {completeInstructions_, draftInstructions_}; }

void LocalModelEngine::keepWarm() {
  if (status_.kind != Status::Kind::ready || !server_) return;
  const std::shared_ptr<ModelServer> server = server_;
  server->keepWarm(warmInstructions()).then(this, [this, server, name = model_.name](const QString& status) {
    // A stopped server's warm-up ends with its turning off: not news.
    if (server_ == server && !status.isEmpty()) log_.noteCheck(name + QStringLiteral(": ") + status);
  });
}

void LocalModelEngine::stop() {
  QUEN_ASSERT_MAIN_THREAD();
  ++generation_;
  loading_.cancel();
  if (server_) {
    const auto server = server_;
    setServer(nullptr);
    server->shutDown();
  }
  setDerivedStatus();
}

void LocalModelEngine::noteModelFilesChanged() {
  QUEN_ASSERT_MAIN_THREAD();
  ++catalogVersion_;
  emit catalogVersionChanged();
}

void LocalModelEngine::install(const LocalModel& model) { downloads_->install(installEntry(model)); }

void LocalModelEngine::remove(const LocalModel& model) { downloads_->remove(installEntry(model)); }

void LocalModelEngine::startAtLaunch(bool onboardingDone) { downloads_->startAtLaunch(onboardingDone); }

void LocalModelEngine::downloadEnded(const LocalModel& model) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!(model == model_) || server_ || status_.kind == Status::Kind::starting) return;
  if (enabled_)
    load();
  else
    setDerivedStatus();
}

}  // namespace quen
