#pragma once
// The update feed: an RSS document whose items each offer one build.
//
//   <rss version="2.0" xmlns:qb="https://quenbrook.app/xml/appcast">
//     <channel><item>
//       <title>Quenbrook 1.4</title>
//       <qb:version>42</qb:version>                 build number, an integer
//       <qb:shortVersion>1.4</qb:shortVersion>      shown to the user
//       <enclosure url="https://…/quenbrook-42.tar.gz" length="123"/>
//     </item></channel>
//   </rss>
//
// The archive's detached signature is at the archive's address + ".sig".
// The archive names its own version in share/quenbrook/version, lines
// "version=1.4" and "build=42", which must be the feed's.
// Any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quen {

struct AppcastItem {
  qint64 build = 0;
  QString shortVersion;    // as the feed gives it; may be empty
  QString displayVersion;  // the short version, else the build number
  QUrl archive;
  qint64 length = -1;      // bytes, -1 when the feed does not say
  QUrl signature() const;
};

struct Appcast {
  // More items than this and the feed is refused.
  static constexpr int maxItems = 1000;

  QList<AppcastItem> items;
  // Items without a build number or archive are left out; a document that
  // is not such a feed, or lists more than `maxItems` items, throws
  // std::runtime_error with the reason.
  static Appcast parse(const QByteArray& xml);
  // The item with the highest build above `runningBuild`, if any.
  std::optional<AppcastItem> newest(qint64 runningBuild) const;
};

// True for an address updates may come from: HTTPS, or HTTP to this machine.
bool allowedUpdateUrl(const QUrl& url);

}  // namespace quen
