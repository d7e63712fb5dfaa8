#include "app/Appcast.h"

#include <QHostAddress>
#include <QXmlStreamReader>

#include <stdexcept>
#include <string>

namespace quen {
namespace {

const QString kNamespace = QStringLiteral("https://quenbrook.app/xml/appcast");

}  // namespace

QUrl AppcastItem::signature() const {
  QUrl sig = archive;
  sig.setPath(archive.path() + QStringLiteral(".sig"));
  return sig;
}

Appcast Appcast::parse(const QByteArray& xml) {
  Appcast cast;
  QXmlStreamReader reader(xml);
  bool sawRss = false;
  std::optional<AppcastItem> item;
  bool buildValid = false;
  int seen = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      const auto name = reader.name();
      if (name == u"rss" && reader.namespaceUri().isEmpty()) {
        sawRss = true;
      } else if (name == u"item") {
        if (++seen > maxItems)
          throw std::runtime_error("The update feed lists more than " + std::to_string(maxItems) + " items");
        item = AppcastItem{};
        buildValid = false;
      } else if (item && reader.namespaceUri() == kNamespace && name == u"version") {
        item->build = reader.readElementText().trimmed().toLongLong(&buildValid);
      } else if (item && reader.namespaceUri() == kNamespace && name == u"shortVersion") {
        item->shortVersion = reader.readElementText().trimmed();
        item->displayVersion = item->shortVersion;
      } else if (item && name == u"enclosure") {
        item->archive = QUrl(reader.attributes().value(QLatin1String("url")).toString().trimmed(), QUrl::StrictMode);
        bool ok = false;
        const qint64 length = reader.attributes().value(QLatin1String("length")).toLongLong(&ok);
        item->length = ok && length >= 0 ? length : -1;
      }
    } else if (reader.isEndElement() && reader.name() == u"item" && item) {
      if (buildValid && item->build > 0 && item->archive.isValid() && !item->archive.isRelative()) {
        if (item->displayVersion.isEmpty()) item->displayVersion = QString::number(item->build);
        cast.items << *item;
      }
      item.reset();
    }
  }
  if (reader.hasError()) throw std::runtime_error("The update feed is not valid XML: " + reader.errorString().toStdString());
  if (!sawRss) throw std::runtime_error("The update feed is not an RSS feed");
  return cast;
}

std::optional<AppcastItem> Appcast::newest(qint64 runningBuild) const {
  std::optional<AppcastItem> best;
  for (const AppcastItem& i : items)
    if (i.build > runningBuild && (!best || i.build > best->build)) best = i;
  return best;
}

bool allowedUpdateUrl(const QUrl& url) {
  if (url.scheme() == u"https") return !url.host().isEmpty();
  if (url.scheme() != u"http") return false;
  const QHostAddress host(url.host());
  return url.host() == u"localhost" || (!host.isNull() && host.isLoopback());
}

}  // namespace quen
