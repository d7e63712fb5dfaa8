#pragma once
// The structured answers the on-device model fills in, their partly
// generated forms that arrive while an answer streams, the record written as
// the raw response, and PartialReply, through which a running on-device
// request hands finished suggestions to the dispatch early.
//
// The property names, order, descriptions and limits are what the model sees.

#include "platform/OnDeviceModel.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace quen {

// What an empty field is for; the first three are the reply kinds.
enum class FieldKind { chat_reply, email_reply, comment_reply, new_email, note, to_do, document, search, form, other };

QString fieldKindName(FieldKind kind);
bool isReplyKind(FieldKind kind);
// The same test on a kind's name, as the local model writes it.
bool isReplyKindName(const QString& name);
const GenerationSchema& fieldKindSchema();
// Exact, case-sensitive; any other value throws DecodingFailure
// "Unexpected value \"VALUE\" for FieldKind".
FieldKind fieldKindFromContent(const QJsonValue& content);
QJsonValue fieldKindContent(FieldKind kind);

// The draft-mode answer.
struct DraftReply {
  FieldKind field_kind = FieldKind::other;
  QString replying_to;
  QStringList suggestions;   // at most 3
  QStringList context_used;  // at most 4

  struct PartiallyGenerated {
    QString id;
    std::optional<FieldKind> field_kind;
    std::optional<QString> replying_to;
    std::optional<QStringList> suggestions;
    std::optional<QStringList> context_used;

    // Absent properties stay absent; a present one that does not convert throws DecodingFailure.
    static PartiallyGenerated from(const GeneratedContent& content);
  };

  static const GenerationSchema& generationSchema();
  // Every property is required; throws DecodingFailure.
  static DraftReply from(const GeneratedContent& content);
  GeneratedContent generatedContent() const;
  bool operator==(const DraftReply&) const = default;
};

// The complete-mode answer.
struct SuggestionsReply {
  QStringList suggestions;   // at most 3
  QStringList context_used;  // at most 4

  struct PartiallyGenerated {
    QString id;
    std::optional<QStringList> suggestions;
    std::optional<QStringList> context_used;

    static PartiallyGenerated from(const GeneratedContent& content);
  };

  static const GenerationSchema& generationSchema();
  static SuggestionsReply from(const GeneratedContent& content);
  GeneratedContent generatedContent() const;
  bool operator==(const SuggestionsReply&) const = default;
};

// The JSON of the raw response: {"suggestions":[...],"context_used":[...]},
// compact, UTF-8, slashes not escaped.
QByteArray encodeOut(const QStringList& suggestions, const QStringList& contextUsed);

// Shared by the dispatch, which installs the callbacks before the request
// starts, and the running request, which fills it. Any thread; the callbacks
// run on the caller of update or grow, outside the lock.
class PartialReply {
 public:
  std::function<void(const QStringList&)> onFirst;
  std::function<void(const QString&)> onGrow;

  // Replaces the complete suggestions and the used ids; the first non-empty
  // list fires onFirst, once.
  void update(const QStringList& complete, const QStringList& used);
  // Given the first, still unfinished suggestion while none is complete:
  // passes its whole words to onGrow when they are longer than before.
  void grow(const QString& text);

  QStringList suggestions() const;
  QStringList used() const;
  bool firstSent() const;
  // Both lists of one update, copied under one lock.
  std::pair<QStringList, QStringList> suggestionsAndUsed() const;

 private:
  mutable std::mutex lock_;
  QStringList suggestions_;
  QStringList used_;
  bool firstSent_ = false;
  QString grown_;
};

}  // namespace quen
