#include "suggest/StoreSeams.h"

#include "core/MainThread.h"

namespace quen {
namespace {

class NoEngine : public SuggestionEngine {
 public:
  void requestCompletion(EngineRequest, std::function<void(EngineAnswer)> done) override {
    runOnMainThread([done = std::move(done)] { done({}); });
  }
  bool taskRunning() const override { return false; }
  void cancelTask() override {}
  std::optional<QString> availabilityNotice() const override {
    return QStringLiteral("This computer has no built-in language model. Built-in phrases fill in until a model is installed.");
  }
};

class NoLocalEngine : public LocalEngineControl {
 public:
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool ready() const override { return false; }
  void start() override {}
  void stop() override {}
  void select(const QString&) override {}
  void warmUp(const QString&, const QString&, const QString&) override {}
  QStringList catalogueIDs() const override { return {defaultModelID()}; }
  QString defaultModelID() const override { return QStringLiteral("gemma-4-e2b-it"); }

 private:
  bool enabled_ = false;
};

class NoCalendar : public CalendarConnector {
 public:
  QString lineForNow() override { return {}; }
};

class NoClipboard : public ClipboardContext {
 public:
  QString contextBlock(const QString&) override { return {}; }
  bool wasUsed(const QStringList&, const QString&, const QString&) override { return false; }
  QString copiedFromName() const override { return {}; }
};

class NoRecentWindows : public RecentWindowsContext {
 public:
  void query(const QString&, const QString&, const QString&, const QString&, const QString&,
             std::function<void(QString)> done) override {
    done({});
  }
  std::optional<ContextSource> drawnOn(const QString&, const QStringList&, const QString&, const QString&) override {
    return std::nullopt;
  }
};

class NoWriting : public WritingRecall {
 public:
  void start() override {}
  void recall(const QString&, const QString&, const ScreenContext&, std::function<void(QStringList)> done) override {
    done({});
  }
  QString writingText(const QStringList&) override { return {}; }
};

class NoEcho : public EchoTest {
 public:
  bool echoes(const QString&, const PromptContext&) override { return false; }
};

}  // namespace

SuggestionEngine& SuggestionEngine::none() {
  static NoEngine engine;
  return engine;
}

LocalEngineControl& LocalEngineControl::none() {
  static NoLocalEngine engine;
  return engine;
}

CalendarConnector& CalendarConnector::none() {
  static NoCalendar calendar;
  return calendar;
}

ClipboardContext& ClipboardContext::none() {
  static NoClipboard clipboard;
  return clipboard;
}

RecentWindowsContext& RecentWindowsContext::none() {
  static NoRecentWindows windows;
  return windows;
}

WritingRecall& WritingRecall::none() {
  static NoWriting writing;
  return writing;
}

EchoTest& EchoTest::none() {
  static NoEcho echo;
  return echo;
}

}  // namespace quen
