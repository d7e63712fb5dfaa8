#include "records/TrainingRecords.h"

#include "records/JsonLine.h"
#include "records/RecordsFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace quen {
namespace {

// ---- encoding ---------------------------------------------------------------

JsonValue encode(const TrainingPhrase& p) { return JsonObject{{"name", p.name}, {"text", p.text}}; }

JsonValue encode(const TrainingContext& c) {
  JsonArray phrases;
  for (const TrainingPhrase& p : c.phrases) phrases.push_back(encode(p));
  return JsonObject{{"app", c.app},         {"connected", c.connected}, {"excerpt", c.excerpt},
                    {"field", c.field},     {"phrases", std::move(phrases)},
                    {"title", c.title},     {"url", c.url},             {"writing", c.writing}};
}

JsonValue encode(const TrainingStart& s) {
  return JsonObject{{"field", s.field}, {"nearby", s.nearby}, {"title", s.title}};
}

JsonValue encode(const TrainingEvent& e) {
  JsonObject o{{"t", e.t}, {"type", e.type}};
  if (e.mode) o["mode"] = *e.mode;
  if (e.prefix) o["prefix"] = *e.prefix;
  if (e.after) o["after"] = *e.after;
  if (e.options) o["options"] = *e.options;
  if (e.index) o["index"] = *e.index;
  if (e.engine) o["engine"] = *e.engine;
  if (e.model) o["model"] = *e.model;
  if (e.instructions) o["instructions"] = *e.instructions;
  if (e.cached) o["cached"] = *e.cached;
  if (e.now) o["now"] = *e.now;
  if (e.context) o["context"] = encode(*e.context);
  return o;
}

// ---- decoding ---------------------------------------------------------------
// Each reader returns false when the key is required and missing, or present
// with the wrong type.

struct Reader {
  const QJsonObject& o;

  bool text(const char* key, QString& out) const {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return false;
    out = v.toString();
    return true;
  }
  bool optionalText(const char* key, std::optional<QString>& out) const {
    if (!o.contains(QLatin1String(key))) return true;
    QString s;
    if (!text(key, s)) return false;
    out = s;
    return true;
  }
  bool boolean(const char* key, bool& out) const {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) return false;
    out = v.toBool();
    return true;
  }
  bool integer(const char* key, qint64& out) const {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (d != std::floor(d) || std::fabs(d) > 9007199254740992.0) return false;
    out = static_cast<qint64>(d);
    return true;
  }
  bool number(const char* key, double& out) const {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return false;
    out = v.toDouble();
    return true;
  }
  bool date(const char* key, QDateTime& out) const {
    QString s;
    if (!text(key, s)) return false;
    const auto d = parseInternetDateTime(s);
    if (!d) return false;
    out = *d;
    return true;
  }
  bool textList(const char* key, QStringList& out) const {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) return false;
    out.clear();
    for (const QJsonValue& e : v.toArray()) {
      if (!e.isString()) return false;
      out.append(e.toString());
    }
    return true;
  }
};

std::optional<TrainingPhrase> decodePhrase(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  Reader r{o};
  TrainingPhrase p;
  if (!r.text("name", p.name) || !r.text("text", p.text)) return std::nullopt;
  return p;
}

std::optional<TrainingContext> decodeContext(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  Reader r{o};
  TrainingContext c;
  if (!r.text("url", c.url) || !r.text("title", c.title) || !r.text("app", c.app) || !r.text("field", c.field) ||
      !r.text("excerpt", c.excerpt) || !r.text("connected", c.connected) || !r.text("writing", c.writing))
    return std::nullopt;
  const QJsonValue phrases = o.value(QLatin1String("phrases"));
  if (!phrases.isArray()) return std::nullopt;
  for (const QJsonValue& p : phrases.toArray()) {
    auto phrase = decodePhrase(p);
    if (!phrase) return std::nullopt;
    c.phrases.push_back(std::move(*phrase));
  }
  return c;
}

std::optional<TrainingStart> decodeStart(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  Reader r{o};
  TrainingStart s;
  if (!r.text("title", s.title) || !r.text("field", s.field) || !r.text("nearby", s.nearby)) return std::nullopt;
  return s;
}

std::optional<TrainingEvent> decodeEvent(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  Reader r{o};
  TrainingEvent e;
  if (!r.number("t", e.t) || !r.text("type", e.type)) return std::nullopt;
  if (!r.optionalText("mode", e.mode) || !r.optionalText("prefix", e.prefix) || !r.optionalText("after", e.after) ||
      !r.optionalText("engine", e.engine) || !r.optionalText("model", e.model) ||
      !r.optionalText("instructions", e.instructions) || !r.optionalText("now", e.now))
    return std::nullopt;
  if (o.contains(QLatin1String("options"))) {
    QStringList options;
    if (!r.textList("options", options)) return std::nullopt;
    e.options = options;
  }
  if (o.contains(QLatin1String("index"))) {
    qint64 index = 0;
    if (!r.integer("index", index)) return std::nullopt;
    e.index = index;
  }
  if (o.contains(QLatin1String("cached"))) {
    bool cached = false;
    if (!r.boolean("cached", cached)) return std::nullopt;
    e.cached = cached;
  }
  if (o.contains(QLatin1String("context"))) {
    e.context = decodeContext(o.value(QLatin1String("context")));
    if (!e.context) return std::nullopt;
  }
  return e;
}

}  // namespace

QString internetDateTime(const QDateTime& at) {
  const QDateTime utc = at.toUTC();
  return utc.addMSecs(-utc.time().msec()).toString(Qt::ISODate);
}

std::optional<QDateTime> parseInternetDateTime(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))$"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  QDateTime at(date, time, Qt::UTC);
  if (m.captured(7) != QLatin1String("Z")) {
    const int offset = (m.captured(9).toInt() * 60 + m.captured(10).toInt()) * 60;
    at = at.addSecs(m.captured(8) == QLatin1String("+") ? -offset : offset);
  }
  return at;
}

std::optional<QByteArray> encodeTrainingVisit(const TrainingVisit& visit) {
  JsonArray events;
  for (const TrainingEvent& e : visit.events) events.push_back(encode(e));
  JsonObject o{{"v", visit.v},
               {"id", visit.id},
               {"started_at", internetDateTime(visit.startedAt)},
               {"app", visit.app},
               {"bundle", visit.bundle},
               {"site", visit.site},
               {"app_version", visit.appVersion},
               {"started_empty", visit.startedEmpty},
               {"ending", visit.ending},
               {"final_text", visit.finalText},
               {"accepted_chars", visit.acceptedChars},
               {"events", std::move(events)}};
  if (visit.endedAt) o["ended_at"] = internetDateTime(*visit.endedAt);
  if (visit.start) o["start"] = encode(*visit.start);
  return jsonLine(JsonValue(std::move(o)), SlashEscape::plain);
}

std::optional<TrainingVisit> decodeTrainingVisit(const QByteArray& line) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  Reader r{o};
  TrainingVisit v;
  if (!r.integer("v", v.v) || !r.text("id", v.id) || !r.date("started_at", v.startedAt) || !r.text("app", v.app) ||
      !r.text("bundle", v.bundle) || !r.text("site", v.site) || !r.text("app_version", v.appVersion) ||
      !r.boolean("started_empty", v.startedEmpty) || !r.text("ending", v.ending) ||
      !r.text("final_text", v.finalText) || !r.integer("accepted_chars", v.acceptedChars))
    return std::nullopt;
  if (o.contains(QLatin1String("ended_at"))) {
    QDateTime ended;
    if (!r.date("ended_at", ended)) return std::nullopt;
    v.endedAt = ended;
  }
  if (o.contains(QLatin1String("start"))) {
    v.start = decodeStart(o.value(QLatin1String("start")));
    if (!v.start) return std::nullopt;
  }
  const QJsonValue events = o.value(QLatin1String("events"));
  if (!events.isArray()) return std::nullopt;
  for (const QJsonValue& e : events.toArray()) {
    auto event = decodeEvent(e);
    if (!event) return std::nullopt;
    v.events.push_back(std::move(*event));
  }
  return v;
}

std::vector<TrainingVisit> readTrainingVisits(const QString& folder) {
  std::vector<TrainingVisit> visits;
  for (const QFileInfo& entry : recordsFolderEntries(folder)) {
    if (entry.suffix() != QLatin1String("jsonl") || entry.isSymLink()) continue;
    const std::optional<QByteArray> read = readRecordsFile(entry.absoluteFilePath(), trainingDayFileLimit);
    if (!read) continue;
    const QByteArray& data = *read;
    // Checked line by line: a writer killed mid-line leaves a torn last line
    // (perhaps cut inside a character) that must not cost the lines before.
    for (const QByteArray& piece : data.split('\n')) {
      if (piece.isEmpty()) continue;
      QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString text = utf8(piece);
      if (utf8.hasError()) continue;
      Q_UNUSED(text);
      if (auto visit = decodeTrainingVisit(piece)) visits.push_back(std::move(*visit));
    }
  }
  std::stable_sort(visits.begin(), visits.end(),
                   [](const TrainingVisit& a, const TrainingVisit& b) { return a.startedAt > b.startedAt; });
  return visits;
}

}  // namespace quen
