#include "suggest/FeedbackSender.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

namespace quen {
namespace {

const QLoggingCategory& feedbackLog() { return logCategory("feedback"); }

bool isLoopback(const QUrl& url) {
  const QString host = url.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

bool validUrl(const QUrl& url) { return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty(); }

}  // namespace

QString feedbackIntroText(bool setUp) {
  return setUp ? QStringLiteral("What should Quenbrook do better? Your note goes straight to the team.")
               : QStringLiteral("This build has no feedback address set up, so notes can't be sent from here.");
}

bool FeedbackSender::isSetUp() const { return FeedbackSettings::read().usable(); }

FeedbackSettings FeedbackSettings::read() {
  QSettings settings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook"));
  FeedbackSettings s;
  s.endpoint = QUrl(settings.value(QStringLiteral("feedbackEndpoint")).toString().trimmed());
  s.key = settings.value(QStringLiteral("feedbackKey")).toString().trimmed();
  const QUrl fromEnvironment(QString::fromUtf8(qgetenv("QUENBROOK_FEEDBACK_URL")).trimmed(), QUrl::StrictMode);
  if (validUrl(fromEnvironment)) s.endpoint = fromEnvironment;
  return s;
}

bool FeedbackSettings::usable() const {
  if (key.isEmpty() || !validUrl(endpoint)) return false;
  const QString scheme = endpoint.scheme().toLower();
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(endpoint));
}

FeedbackSender::FeedbackSender() = default;

FeedbackSender::~FeedbackSender() { delete network_; }

QNetworkAccessManager* FeedbackSender::network() {
  if (network_ == nullptr) network_ = new QNetworkAccessManager;
  return network_;
}

void FeedbackSender::send(const QString& note, std::function<void(Outcome)> done) {
  QUEN_ASSERT_MAIN_THREAD();
  const FeedbackSettings settings = FeedbackSettings::read();
  if (!settings.usable()) {
    qCWarning(feedbackLog) << "Feedback is not set up: an HTTPS endpoint and a key are needed";
    runOnMainThread([done = std::move(done)] { done(Outcome::notSetUp); });
    return;
  }

  QNetworkRequest request(settings.endpoint);
  request.setTransferTimeout(int(timeout_.count()));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("apikey", settings.key.toUtf8());
  request.setRawHeader("Authorization", "Bearer " + settings.key.toUtf8());
  // Never follow a redirect: it could carry the key somewhere else.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("message"), note},
                                                    {QStringLiteral("source"), QStringLiteral("mac")}})
                              .toJson(QJsonDocument::Compact);

  QNetworkReply* reply = network()->post(request, body);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
    reply->deleteLater();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && !statusAttribute.isValid()) {
      qCCritical(feedbackLog).noquote() << "Feedback request failed:" << reply->errorString();
      done(Outcome::failed);
      return;
    }
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
    const QJsonValue ok = answer.isObject() ? answer.object().value(QStringLiteral("ok")) : QJsonValue();
    if (status >= 200 && status <= 299 && ok.isBool() && ok.toBool()) {
      done(Outcome::delivered);
      return;
    }
    qCCritical(feedbackLog).noquote() << "Feedback not saved: HTTP" << status;
    done(Outcome::failed);
  });
}

}  // namespace quen
