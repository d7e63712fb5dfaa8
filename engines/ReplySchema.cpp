#include "engines/ReplySchema.h"

#include "core/TextUnits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <array>

namespace quen {
namespace {

constexpr std::array<const char*, 10> fieldKindNames{"chat_reply", "email_reply", "comment_reply", "new_email", "note",
                                                     "to_do",      "document",    "search",        "form",      "other"};

using Property = GenerationSchema::Property;

Property stringProperty(const char* name, const char* description) {
  return {QString::fromLatin1(name), Property::Type::string, QString::fromUtf8(description), std::nullopt, {}};
}

Property listProperty(const char* name, const char* description, int maximum) {
  return {QString::fromLatin1(name), Property::Type::stringList, QString::fromUtf8(description), maximum, {}};
}

QStringList fieldKindChoices() {
  QStringList names;
  for (const char* name : fieldKindNames) names.append(QString::fromLatin1(name));
  return names;
}

QJsonObject objectOf(const GeneratedContent& content) {
  if (!content.value.isObject()) throw DecodingFailure("The generated content is not a structure");
  return content.value.toObject();
}

QString stringFrom(const QJsonValue& value, const char* property) {
  if (!value.isString()) throw DecodingFailure(std::string("Expected a string for ") + property);
  return value.toString();
}

QStringList listFrom(const QJsonValue& value, const char* property) {
  if (!value.isArray()) throw DecodingFailure(std::string("Expected an array for ") + property);
  QStringList list;
  for (const QJsonValue& item : value.toArray()) list.append(stringFrom(item, property));
  return list;
}

QJsonValue required(const QJsonObject& object, const char* property) {
  const auto it = object.constFind(QLatin1String(property));
  if (it == object.constEnd()) throw DecodingFailure(std::string("Missing property ") + property);
  return *it;
}

std::optional<QJsonValue> optional(const QJsonObject& object, const char* property) {
  const auto it = object.constFind(QLatin1String(property));
  if (it == object.constEnd()) return std::nullopt;
  return *it;
}

QString idOf(const GeneratedContent& content) {
  return content.id ? *content.id : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Whitespace in the Unicode sense, line breaks included.
bool isWhitespace(char32_t c) { return QChar::isSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

QString fieldKindName(FieldKind kind) { return QString::fromLatin1(fieldKindNames[size_t(kind)]); }

bool isReplyKind(FieldKind kind) {
  return kind == FieldKind::chat_reply || kind == FieldKind::email_reply || kind == FieldKind::comment_reply;
}

bool isReplyKindName(const QString& name) {
  for (FieldKind kind : {FieldKind::chat_reply, FieldKind::email_reply, FieldKind::comment_reply})
    if (name == fieldKindName(kind)) return true;
  return false;
}

const GenerationSchema& fieldKindSchema() {
  static const GenerationSchema schema{
      QStringLiteral("FieldKind"), {{QString(), Property::Type::choice, QString(), std::nullopt, fieldKindChoices()}}};
  return schema;
}

FieldKind fieldKindFromContent(const QJsonValue& content) {
  const QString value = stringFrom(content, "FieldKind");
  for (size_t i = 0; i < fieldKindNames.size(); ++i)
    if (value == QLatin1String(fieldKindNames[i])) return FieldKind(i);
  throw DecodingFailure(("Unexpected value \"" + value + "\" for FieldKind").toStdString());
}

QJsonValue fieldKindContent(FieldKind kind) { return fieldKindName(kind); }

const GenerationSchema& DraftReply::generationSchema() {
  static const GenerationSchema schema{
      QStringLiteral("DraftReply"),
      {{QStringLiteral("field_kind"), Property::Type::choice,
        QStringLiteral("What this empty field is for. chat_reply, email_reply or comment_reply only when <page_text> "
                       "shows a message or comment from another person that the user is answering."),
        std::nullopt, fieldKindChoices()},
       stringProperty("replying_to",
                      "For a reply, what the other person said or asked in their latest message, at most 20 words. "
                      "Otherwise empty."),
       listProperty("suggestions",
                    "Up to 3 different drafts answering replying_to, as the user, most likely first. Empty when "
                    "replying_to is empty.",
                    3),
       listProperty("context_used", "IDs from <connected> that a draft actually uses, such as c2. Usually empty.", 4)}};
  return schema;
}

DraftReply DraftReply::from(const GeneratedContent& content) {
  const QJsonObject object = objectOf(content);
  DraftReply reply;
  reply.field_kind = fieldKindFromContent(required(object, "field_kind"));
  reply.replying_to = stringFrom(required(object, "replying_to"), "replying_to");
  reply.suggestions = listFrom(required(object, "suggestions"), "suggestions");
  reply.context_used = listFrom(required(object, "context_used"), "context_used");
  return reply;
}

DraftReply::PartiallyGenerated DraftReply::PartiallyGenerated::from(const GeneratedContent& content) {
  const QJsonObject object = objectOf(content);
  PartiallyGenerated partial;
  partial.id = idOf(content);
  if (auto v = optional(object, "field_kind")) partial.field_kind = fieldKindFromContent(*v);
  if (auto v = optional(object, "replying_to")) partial.replying_to = stringFrom(*v, "replying_to");
  if (auto v = optional(object, "suggestions")) partial.suggestions = listFrom(*v, "suggestions");
  if (auto v = optional(object, "context_used")) partial.context_used = listFrom(*v, "context_used");
  return partial;
}

GeneratedContent DraftReply::generatedContent() const {
  QJsonObject object;
  object.insert(QStringLiteral("field_kind"), fieldKindContent(field_kind));
  object.insert(QStringLiteral("replying_to"), replying_to);
  object.insert(QStringLiteral("suggestions"), QJsonArray::fromStringList(suggestions));
  object.insert(QStringLiteral("context_used"), QJsonArray::fromStringList(context_used));
  return {object, std::nullopt};
}

const GenerationSchema& SuggestionsReply::generationSchema() {
  static const GenerationSchema schema{
      QStringLiteral("SuggestionsReply"),
      {listProperty("suggestions",
                    "Up to 3 different ways the user's current sentence ends, most likely first. Each one copies the "
                    "last words the user typed exactly (including a cut-off word, completed), then finishes the "
                    "sentence, and may add one more short sentence. Empty if the message is already finished.",
                    3),
       listProperty("context_used", "IDs from <connected> that a suggestion actually uses, such as c2. Usually empty.",
                    4)}};
  return schema;
}

SuggestionsReply SuggestionsReply::from(const GeneratedContent& content) {
  const QJsonObject object = objectOf(content);
  return {listFrom(required(object, "suggestions"), "suggestions"),
          listFrom(required(object, "context_used"), "context_used")};
}

SuggestionsReply::PartiallyGenerated SuggestionsReply::PartiallyGenerated::from(const GeneratedContent& content) {
  const QJsonObject object = objectOf(content);
  PartiallyGenerated partial;
  partial.id = idOf(content);
  if (auto v = optional(object, "suggestions")) partial.suggestions = listFrom(*v, "suggestions");
  if (auto v = optional(object, "context_used")) partial.context_used = listFrom(*v, "context_used");
  return partial;
}

GeneratedContent SuggestionsReply::generatedContent() const {
  QJsonObject object;
  object.insert(QStringLiteral("suggestions"), QJsonArray::fromStringList(suggestions));
  object.insert(QStringLiteral("context_used"), QJsonArray::fromStringList(context_used));
  return {object, std::nullopt};
}

QByteArray encodeOut(const QStringList& suggestions, const QStringList& contextUsed) {
  // Qt would sort the keys; the record's own order is kept by writing the
  // object around Qt's encoding of each list. Qt never escapes "/".
  const auto list = [](const QStringList& items) {
    return QJsonDocument(QJsonArray::fromStringList(items)).toJson(QJsonDocument::Compact);
  };
  return "{\"suggestions\":" + list(suggestions) + ",\"context_used\":" + list(contextUsed) + "}";
}

void PartialReply::update(const QStringList& complete, const QStringList& used) {
  std::unique_lock lock(lock_);
  suggestions_ = complete;
  used_ = used;
  if (firstSent_ || complete.isEmpty()) return;
  firstSent_ = true;
  auto callback = onFirst;
  lock.unlock();
  if (callback) callback(complete);
}

void PartialReply::grow(const QString& text) {
  const QList<uint> points = text.toUcs4();
  qsizetype cut = -1;
  for (qsizetype i = points.size() - 1; i >= 0; --i)
    if (isWhitespace(char32_t(points[i]))) {
      cut = i;
      break;
    }
  if (cut < 0) return;
  const QString prefix = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), cut);
  std::unique_lock lock(lock_);
  if (firstSent_ || graphemeCount(grown_) >= graphemeCount(prefix)) return;
  grown_ = prefix;
  auto callback = onGrow;
  lock.unlock();
  if (callback) callback(prefix);
}

QStringList PartialReply::suggestions() const {
  std::lock_guard lock(lock_);
  return suggestions_;
}

QStringList PartialReply::used() const {
  std::lock_guard lock(lock_);
  return used_;
}

std::pair<QStringList, QStringList> PartialReply::suggestionsAndUsed() const {
  std::lock_guard lock(lock_);
  return {suggestions_, used_};
}

bool PartialReply::firstSent() const {
  std::lock_guard lock(lock_);
  return firstSent_;
}

}  // namespace quen
