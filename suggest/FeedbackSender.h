#pragma once
// Sends a feedback note to the makers' backend: a JSON POST with the
// backend's publishable key in the "apikey" and "Authorization" headers.
//
// The endpoint and the key are settings ("feedbackEndpoint", "feedbackKey"
// in QSettings); QUENBROOK_FEEDBACK_URL, when it is a valid URL, overrides
// the endpoint. There is no built-in key. Only HTTPS endpoints are used,
// and plain HTTP to a loopback address (for tests). The key is never
// logged. Main thread only.

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace quen {

struct FeedbackSettings {
  QUrl endpoint;
  QString key;

  // The settings as they stand, with the environment's endpoint override.
  static FeedbackSettings read();
  // Whether a note can be sent with them: a key and a usable endpoint.
  bool usable() const;
};

// What the feedback forms say above the note: where it goes, or, before
// anything is written, that this build has nowhere to send it.
QString feedbackIntroText(bool setUp);

class FeedbackSender {
 public:
  enum class Outcome { delivered, failed, notSetUp };

  FeedbackSender();
  virtual ~FeedbackSender();

  // Whether a note could be sent at all: the settings name an address and a
  // key. Read afresh on each call.
  virtual bool isSetUp() const;

  // Posts the prepared note; `done` is called once, on the main thread.
  // Delivered only for a 2xx status with a JSON object whose "ok" is true.
  virtual void send(const QString& note, std::function<void(Outcome)> done);

  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  QNetworkAccessManager* network();

  QNetworkAccessManager* network_ = nullptr;
  std::chrono::milliseconds timeout_{15000};
};

}  // namespace quen
