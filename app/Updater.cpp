#include "app/Updater.h"

#include "app/AppcastUpdates.h"
#include "core/Logging.h"
#include "engines/LocalModelEngine.h"
#include "platform/linux/X11IdleTime.h"
#include "core/MainThread.h"
#include "records/AppVersion.h"

#include <QMessageBox>
#include <QSettings>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <locale.h>
#include <cstdlib>

namespace quen {
namespace {

const QString kLastRunBuild = QStringLiteral("lastRunBuild");
const QString kExpectNewCopy = QStringLiteral("expectNewCopy");

QSettings defaults() { return QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")); }

const QLoggingCategory& updates() { return logCategory("updates"); }

template <class T, class Signal>
void assign(Updater* u, T& field, T value, Signal signal) {
  if (field == value) return;
  field = std::move(value);
  emit(u->*signal)();
}

}  // namespace

std::optional<QString> processEnvironment(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qEnvironmentVariable(name);
}

QMessageBox* updateMessageBox(const QString& text) {
  // The text carries the feed's version and error texts: never markup.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Software Update"), QString());
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  return box;
}

QString currentVersionText() {
  const QString v = AppVersion::current().label();
  return v.isEmpty() ? QStringLiteral("?") : v;
}

QString versionWithBuildText() {
  const QString build = AppVersion::current().build;
  return currentVersionText() + " (" + (build.isEmpty() ? QStringLiteral("?") : build) + ")";
}

double Updater::parseIdleSeconds(const QString& value) {
  const QByteArray text = value.toUtf8();
  if (text.isEmpty() || std::isspace(static_cast<unsigned char>(text.front()))) return 180;
  if (text.contains('\0')) return 180;
  // strtod in the C locale whatever the user's: no group separators, no
  // trailing text, and it takes "inf" and "nan" as they are.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  char* end = nullptr;
  const double v = strtod_l(text.constData(), &end, c);
  return end == text.constData() + text.size() ? v : 180;
}

qint64 Updater::parseBuildNumber(const QString& value) {
  QString digits = value;
  if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.mid(1);
  if (digits.isEmpty()) return 0;
  for (const QChar c : digits)
    if (c < u'0' || c > u'9') return 0;
  bool ok = false;
  const qint64 n = value.startsWith(u'+') ? value.mid(1).toLongLong(&ok) : value.toLongLong(&ok);
  return ok ? n : 0;
}

Updater::Updater(std::unique_ptr<UpdateFramework> framework, Services services, QObject* parent)
    : UpdateControl(parent), services_(std::move(services)) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!services_.later)
    services_.later = [this](int ms, std::function<void()> f) { QTimer::singleShot(ms, this, std::move(f)); };
  delegate_ = std::make_unique<UpdaterDelegate>(services_.environment);
  isEnabled_ = true;
  if (const auto idle = services_.environment("QUENBROOK_UPDATE_IDLE")) idleBeforeRestart_ = parseIdleSeconds(*idle);

  controller_ = std::move(framework);
  controller_->start(delegate_.get());
  controller_->setSendsSystemProfile(false);
  checksAutomatically_ = controller_->automaticallyChecksForUpdates();
  installsAutomatically_ = controller_->automaticallyDownloadsUpdates();
  lastCheck_ = controller_->lastUpdateCheckDate();
  canCheckForUpdates_ = controller_->canCheckForUpdates();

  const qint64 running = parseBuildNumber(services_.buildNumber ? services_.buildNumber() : QString());
  QSettings settings = defaults();
  const qint64 lastRun = settings.value(kLastRunBuild, 0).toLongLong();
  if (lastRun >= 2 && lastRun < running)
    justUpdatedTo_ = services_.shortVersion ? services_.shortVersion() : currentVersionText();
  settings.setValue(kLastRunBuild, running);

  if (services_.environment("QUENBROOK_CHECK_NOW") == QStringLiteral("1")) {
    QPointer<Updater> self(this);
    services_.later(5000, [self] {
      if (self) self->controller_->checkForUpdatesInBackground();
    });
  }

  QPointer<Updater> self(this);
  delegate_->onReadyToInstall = [self](const QString& version, std::function<void()> install) {
    if (self) self->updateReady(version, std::move(install));
  };
  // A failed install leaves nothing to restart into: the update row goes
  // back to checking.
  delegate_->onInstallFailed = [self](const QString& error) {
    if (!self) return;
    self->installError_ = error;
    assign(self.data(), self->pendingVersion_, std::optional<QString>(), &Updater::pendingVersionChanged);
  };
  connect(controller_.get(), &UpdateFramework::canCheckForUpdatesChanged, this, [this] {
    assign(this, canCheckForUpdates_, controller_->canCheckForUpdates(), &Updater::canCheckForUpdatesChanged);
  }, Qt::QueuedConnection);
  connect(controller_.get(), &UpdateFramework::lastUpdateCheckDateChanged, this, [this] {
    assign(this, lastCheck_, controller_->lastUpdateCheckDate(), &Updater::lastCheckChanged);
  }, Qt::QueuedConnection);
}

Updater::~Updater() = default;

Updater& Updater::shared() {
  static Updater* updater = [] {
    Services s;
    s.idleSeconds = [] { return secondsSinceLastInput().value_or(0); };
    s.modelInstallsUnderWay = [] { return !LocalModelEngine::shared().downloads().installs().empty(); };
    s.buildNumber = [] { return AppVersion::current().build; };
    s.shortVersion = currentVersionText;
    AppcastUpdates::Options options = AppcastUpdates::desktopOptions();
    // Our small window for the checks the user asks for.
    options.tell = [](const QString& text) { updateMessageBox(text)->show(); };
    return new Updater(std::make_unique<AppcastUpdates>(std::move(options)), std::move(s));
  }();
  return *updater;
}

void Updater::setJustUpdatedTo(std::optional<QString> v) { assign(this, justUpdatedTo_, std::move(v), &Updater::justUpdatedToChanged); }

void Updater::checkForUpdates() { controller_->checkForUpdates(); }

void Updater::updateReady(const QString& version, std::function<void()> install) {
  QUEN_ASSERT_MAIN_THREAD();
  assign(this, pendingVersion_, std::optional<QString>(version), &Updater::pendingVersionChanged);
  installNow_ = std::move(install);
  if (idleTimer_) idleTimer_->stop();
  auto* timer = new QTimer(this);
  timer->setInterval(15000);
  connect(timer, &QTimer::timeout, this, &Updater::idleCheck);
  timer->start();
  if (idleTimer_) idleTimer_->deleteLater();
  idleTimer_ = timer;
}

void Updater::idleCheck() {
  QUEN_ASSERT_MAIN_THREAD();
  if (!installNow_) return;
  const double idle = services_.idleSeconds ? services_.idleSeconds() : 0;
  if (idle < idleBeforeRestart_) return;
  if (services_.modelInstallsUnderWay && services_.modelInstallsUnderWay()) return;
  installPendingNow();
}

void Updater::installPendingNow() {
  QUEN_ASSERT_MAIN_THREAD();
  if (!installNow_) return;
  std::function<void()> install = std::move(installNow_);
  installNow_ = nullptr;
  if (idleTimer_) idleTimer_->stop();
  install();
}

UpdaterDelegate::UpdaterDelegate(std::function<std::optional<QString>(const char*)> environment)
    : environment_(std::move(environment)) {}

std::optional<QString> UpdaterDelegate::feedURL() { return environment_("QUENBROOK_FEED_URL"); }

void UpdaterDelegate::didFindUpdate(const QString& displayVersion) {
  qCInfo(updates()).noquote() << "Found update" << displayVersion;
}

void UpdaterDelegate::didFinishUpdateCycle(const std::optional<QString>& error) {
  if (error)
    qCInfo(updates()).noquote() << "Update check finished:" << *error;
  else
    qCInfo(updates()) << "Update check finished";
}

void UpdaterDelegate::willScheduleUpdateCheck(double seconds) {
  qCInfo(updates()).noquote() << QStringLiteral("Next update check in %1s").arg(qint64(seconds));
}

void UpdaterDelegate::didNotScheduleUpdateCheck() { qCInfo(updates()) << "Automatic update checks are off"; }

void UpdaterDelegate::willInstallUpdate() { defaults().setValue(kExpectNewCopy, true); }

void UpdaterDelegate::didFailToInstall(const QString& error) {
  // No new copy comes: the next start must not announce one.
  defaults().setValue(kExpectNewCopy, false);
  if (onInstallFailed) onInstallFailed(error);
}

bool UpdaterDelegate::installUpdateOnQuit(const QString& displayVersion, std::function<void()> installNow) {
  qCInfo(updates()).noquote() << QStringLiteral("Update %1 downloaded; installing when idle").arg(displayVersion);
  if (onReadyToInstall) onReadyToInstall(displayVersion, std::move(installNow));
  return true;
}

}  // namespace quen
