#pragma once
// Collects the log lines of one category while it lives. Main thread.

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

namespace quen::testing {

class LogCapture {
 public:
  explicit LogCapture(const char* category) {
    category_ = category;
    lines_ = &lines;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    lines_ = nullptr;
  }

  QStringList lines;

 private:
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    QMutexLocker lock(&mutex());
    if (lines_ && context.category && QLatin1String(context.category) == QLatin1String(category_))
      lines_->append(message);
  }
  static QMutex& mutex() {
    static QMutex m;
    return m;
  }

  static inline const char* category_ = nullptr;
  static inline QStringList* lines_ = nullptr;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace quen::testing
