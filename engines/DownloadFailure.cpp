#include "engines/DownloadFailure.h"

#include "engine/download/HubClient.h"

#include <new>
#include <stdexcept>

namespace quen {

namespace {

QString utf8(const std::string& s) { return QString::fromStdString(s); }

// "(HTTP 403 Forbidden: “reason”)"
QString hubAnswer(const engine::hub::HttpError& e) {
  QString out = QStringLiteral("HTTP ") + httpStatusText(e.status);
  if (!e.reason.empty()) out += QStringLiteral(": \u201C") + utf8(e.reason) + QStringLiteral("\u201D");
  return QStringLiteral("(") + out + QStringLiteral(")");
}

DownloadFailure fromHttp(const engine::hub::HttpError& e, const QString& fallbackRepo) {
  const QString repo = e.repo.empty() ? fallbackRepo : utf8(e.repo);
  const QString file = utf8(e.name);
  const QString what = file == repo ? repo : file + QStringLiteral(" of ") + repo;
  const QString answer = hubAnswer(e);
  if (e.status == 401 || e.status == 403)
    return {QStringLiteral("The Hugging Face hub refused to send %1 %2. The model may be gated or private, or this "
                           "network may block the hub. Choose another model, or try again later.")
                .arg(repo, answer),
            true};
  if (e.status == 404 || e.status == 410)
    return {QStringLiteral("The Hugging Face hub has no %1 %2. The model may have moved or been removed. Choose "
                           "another model.")
                .arg(what, answer),
            true};
  if (e.status == 408 || e.status == 429 || e.status >= 500)
    return {QStringLiteral("The Hugging Face hub could not send %1 just now %2. Try again in a few minutes.")
                .arg(what, answer),
            false};
  return {QStringLiteral("The Hugging Face hub would not send %1 %2. Choose another model, or try again later.")
              .arg(what, answer),
          true};
}

}  // namespace

QString httpStatusText(long status) {
  const char* phrase = nullptr;
  switch (status) {
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 408: phrase = "Request Timeout"; break;
    case 410: phrase = "Gone"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    default: break;
  }
  const QString number = QString::number(status);
  return phrase ? number + u' ' + QLatin1String(phrase) : number;
}

DownloadFailure describeDownloadFailure(const engine::Source& source, std::exception_ptr error) {
  const QString repo = utf8(source.repo);
  try {
    std::rethrow_exception(error);
  } catch (const engine::hub::HttpError& e) {
    return fromHttp(e, repo);
  } catch (const engine::hub::NetworkError& e) {
    return {QStringLiteral("Couldn't reach the Hugging Face hub for %1 (%2). Check the connection, then download "
                           "again; it goes on where it stopped.")
                .arg(repo, utf8(e.message())),
            false};
  } catch (const engine::hub::BadFilesError& e) {
    return {utf8(e.message()) + QStringLiteral(". Quenbrook cannot use this model; choose another one."), true};
  } catch (const std::bad_alloc&) {
    return {QStringLiteral("The files of %1 could not be read: they give sizes too large to hold. Quenbrook cannot "
                           "use this model; choose another one.")
                .arg(repo),
            true};
  } catch (const engine::DunmarrowError& e) {
    // Writing to this computer's disk is not the model's fault: worth retrying.
    const QString message = utf8(e.message());
    const bool local = message.startsWith(QLatin1String("Could not write")) ||
                       message.startsWith(QLatin1String("Could not read")) ||
                       message.startsWith(QLatin1String("Short read"));
    return {QStringLiteral("Couldn't download %1: %2. ").arg(repo, message) +
                (local ? QStringLiteral("Check the free disk space, then download again.")
                       : QStringLiteral("Choose another model, or try again later.")),
            !local};
  } catch (const std::exception& e) {
    return {QStringLiteral("Couldn't download %1: %2. Choose another model, or try again later.")
                .arg(repo, QString::fromLocal8Bit(e.what())),
            true};
  } catch (...) {
    return {QStringLiteral("Couldn't download %1. Choose another model, or try again later.").arg(repo), true};
  }
}

}  // namespace quen
