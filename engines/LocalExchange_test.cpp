// The exchange the request log shows for a local reply: the field-kind line,
// why no drafts came, and what the grounding check cut.
#include "engines/LocalExchange.h"

#include "text/TestPrinters.h"

#include <gtest/gtest.h>

using namespace quen;

namespace {

TEST(LocalExchange, DiagnosisByModeAndReplyKind) {
  struct Case {
    const char* name;
    CompleteMode mode;
    QString fieldKind, replyingTo;
    QStringList suggestions, unguarded;
    QString wantRaw;
  } cases[] = {
      {"draft, not a reply: no cut list", CompleteMode::draft, "note", "", {}, {"Hi"},
       "RAW\nfield_kind: note, replying_to: (none)\nNot a reply, so no drafts."},
      {"draft without a kind", CompleteMode::draft, "", "", {}, {},
       "RAW\nfield_kind: (none), replying_to: (none)\nNot a reply, so no drafts."},
      {"draft reply with one cut draft", CompleteMode::draft, "chat_reply", "lunch?", {"Yes"}, {"Yes", "At 3pm"},
       "RAW\nfield_kind: chat_reply, replying_to: lunch?\nCut by the grounding check:\n\u2022 At 3pm"},
      {"complete: no field line, every cut listed", CompleteMode::complete, "chat_reply", "x", {"a"},
       {"b", "a", "c"}, "RAW\nCut by the grounding check:\n\u2022 b\n\u2022 c"},
      {"complete, nothing cut", CompleteMode::complete, "", "", {"a", "b"}, {"a", "b"}, "RAW"},
  };
  for (const Case& c : cases) {
    LocalModelEngine::Reply reply;
    reply.reply = "RAW";
    reply.fieldKind = c.fieldKind;
    reply.replyingTo = c.replyingTo;
    reply.suggestions = c.suggestions;
    reply.unguarded = c.unguarded;
    EXPECT_EQ(localExchange(reply, c.mode, "I", "P").rawResponse, c.wantRaw) << c.name;
  }
}

TEST(LocalExchange, CarriesTheReplyAndItsNote) {
  LocalModelEngine::Reply reply;
  reply.suggestions = {"a"};
  reply.contextUsed = {"c2"};
  reply.note = "page read in 40 ms; reply in 300 ms";
  reply.error = "boom";
  const ModelExchange x = localExchange(reply, CompleteMode::complete, "I", "P");
  EXPECT_EQ(x.instructions, "I");
  EXPECT_EQ(x.prompt, "P");
  EXPECT_EQ(x.suggestions, QStringList({"a"}));
  EXPECT_EQ(x.contextUsed, QStringList({"c2"}));
  EXPECT_EQ(x.error, "boom");
  EXPECT_EQ(x.warmth, reply.note);
}

}  // namespace
