#pragma once
// Text the user copied in another application in the last three minutes,
// offered as one context block. Polling reads only the clipboard's change
// count every half second; the contents are read once per change, on the
// first request after it. Main thread only.

#include "core/Clock.h"
#include "platform/Clipboard.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quen {

class RequestLog;

class ClipboardConnector : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(State state READ state NOTIFY stateChanged)

 public:
  // `needsAllow` and `denied` never occur here: no desktop setting gates
  // reading the clipboard.
  enum class State { off, needsAllow, denied, on };
  Q_ENUM(State)

  struct Source {
    QString name;
    QString bundle;
    friend bool operator==(const Source&, const Source&) = default;
  };

  static constexpr auto pollPeriod = std::chrono::milliseconds(500);
  static constexpr int ageWindowSeconds = 180;
  static constexpr int longestText = 400;

  struct Services {
    Clipboard* clipboard = nullptr;
    Workspace* workspace = nullptr;
    Clock* clock = &Clock::system();
    RequestLog* requestLog = nullptr;  // null: the shared request log
  };

  // The process's connector, over the services given to `configureShared`
  // before first use.
  static ClipboardConnector& shared();
  static void configureShared(Services services);

  explicit ClipboardConnector(Services services, QObject* parent = nullptr);
  ~ClipboardConnector() override;

  bool enabled() const { return enabled_; }
  // Stores "connectorClipboardEnabled" too.
  void setEnabled(bool enabled);
  State state() const { return state_; }
  void refreshState();
  bool polling() const { return polling_; }

  // Notes a move of the change count; never reads the contents.
  void poll();
  // The block for a page with this text; "" when the clipboard is left out.
  QString contextBlock(const QString& page);
  QString copiedFromName() const;
  // Whether one of the suggestions holds a word of the copied text that the
  // field lacks.
  bool wasUsed(const QStringList& suggestions, const QString& before, const QString& after) const;
  QString lastWhy() const { return lastWhy_; }

  static QSet<QString> wordSet(const QString& text);
  static bool hasNewWord(const QString& text, const QSet<QString>& source, const QSet<QString>& field);
  static bool looksLikeKey(const QString& cleaned);
  // Runs of whitespace become one space; the ends are trimmed.
  static QString squeeze(const QString& text);
  // The copied text as offered: squeezed and cut to `longestText`
  // characters (the last an ellipsis when cut), "" when empty or when the
  // whole squeezed text looks like a key. Squeezes only as much of `text`
  // as the cut needs.
  static QString offeredText(const QString& text);

 signals:
  void enabledChanged();
  void stateChanged();

 private:
  struct Read {
    QString text;
    std::optional<Source> source;
  };
  Read readClipboard();
  // looksLikeKey(squeeze(text)) for a text longer than `head`, the start of
  // its squeezed form, without squeezing the rest.
  static bool squeezedLooksLikeKey(const QString& text, const QString& head);
  void startPolling();
  void stopPolling();
  void schedulePoll();
  bool skipped(const Source& source) const;
  void record(const QString& why);

  Services services_;
  bool enabled_ = true;
  State state_ = State::off;
  qint64 lastCount_ = 0;
  std::optional<QDateTime> copiedAt_;
  Source copiedFrom_;
  qint64 readCount_ = -1;
  QString text_;
  bool polling_ = false;
  quint64 pollGeneration_ = 0;
  bool skippedSource_ = false;
  QString lastWhy_;
};

}  // namespace quen
