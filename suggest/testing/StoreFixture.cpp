#include "suggest/testing/StoreFixture.h"

#include <QMutex>

namespace quen::testing {
namespace {

QMutex linesMutex;
QList<QPair<QString, QString>> capturedLines;
QtMessageHandler previousHandler = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  {
    QMutexLocker lock(&linesMutex);
    capturedLines.append({QString::fromUtf8(context.category ? context.category : ""), message});
  }
  if (type >= QtWarningMsg && previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

void StoreTest::SetUp() {
  RecordsTest::SetUp();
  {
    QMutexLocker lock(&linesMutex);
    capturedLines.clear();
  }
  previousHandler = qInstallMessageHandler(capture);
  requestLog = std::make_unique<RequestLog>(clock);
  requestLog->setDiskSwitch([] { return false; });
}

void StoreTest::TearDown() {
  qInstallMessageHandler(previousHandler);
  RecordsTest::TearDown();
}

std::unique_ptr<AppStore> StoreTest::makeStore(const StoreConnectors& connectors, FeedbackSender* feedback) {
  AppStore::Services services;
  services.clock = &clock;
  services.requestLog = requestLog.get();
  services.engine = &engine;
  services.localEngine = &local;
  services.connectors = connectors;
  services.feedback = feedback;
  return std::make_unique<AppStore>(services, LocalStore::open(storePath()));
}

QStringList StoreTest::logLines(const QString& category) const {
  QMutexLocker lock(&linesMutex);
  QStringList out;
  const QString name = QStringLiteral("com.quenbrook.") + category;
  for (const auto& [c, m] : capturedLines)
    if (c == name) out << m;
  return out;
}

}  // namespace quen::testing
