// The on-device answer types: what the model is shown, strict decoding of
// the field kind, partly generated snapshots, the raw-response JSON, and the
// early hand-over of finished and growing suggestions.
#include "engines/ReplySchema.h"

#include "text/TestPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace quen;

namespace {

GeneratedContent content(const QJsonObject& object) { return {object, std::nullopt}; }

TEST(ReplySchema, PropertiesInGenerationOrderWithTheirLimits) {
  const GenerationSchema& draft = DraftReply::generationSchema();
  ASSERT_EQ(draft.properties.size(), 4);
  QStringList names;
  for (const auto& p : draft.properties) names.append(p.name);
  EXPECT_EQ(names, QStringList({"field_kind", "replying_to", "suggestions", "context_used"}));
  EXPECT_EQ(draft.properties[0].choices.size(), 10);
  EXPECT_EQ(draft.properties[0].choices.first(), "chat_reply");
  EXPECT_EQ(draft.properties[2].maximumCount, 3);
  EXPECT_EQ(draft.properties[3].maximumCount, 4);
  EXPECT_EQ(draft.properties[1].maximumCount, std::nullopt);
  EXPECT_TRUE(draft.properties[2].description.startsWith("Up to 3 different drafts answering replying_to"));

  const GenerationSchema& complete = SuggestionsReply::generationSchema();
  ASSERT_EQ(complete.properties.size(), 2);
  EXPECT_EQ(complete.properties[0].name, "suggestions");
  EXPECT_EQ(complete.properties[0].maximumCount, 3);
  EXPECT_EQ(complete.properties[1].description,
            "IDs from <connected> that a suggestion actually uses, such as c2. Usually empty.");
}

TEST(ReplySchema, FieldKindDecodesOnlyExactNames) {
  EXPECT_EQ(fieldKindFromContent(QJsonValue("to_do")), FieldKind::to_do);
  EXPECT_TRUE(isReplyKind(FieldKind::comment_reply));
  EXPECT_FALSE(isReplyKind(FieldKind::new_email));
  for (const char* wrong : {"Chat_reply", "chat reply", ""}) {
    try {
      fieldKindFromContent(QJsonValue(wrong));
      ADD_FAILURE() << wrong;
    } catch (const DecodingFailure& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unexpected value \"") + wrong + "\" for FieldKind");
    }
  }
}

TEST(ReplySchema, PartialFormsReadWhatIsPresent) {
  const auto empty = DraftReply::PartiallyGenerated::from(content({}));
  EXPECT_FALSE(empty.field_kind || empty.replying_to || empty.suggestions || empty.context_used);
  EXPECT_FALSE(empty.id.isEmpty()) << "a snapshot without an id gets a new one";

  const auto some = DraftReply::PartiallyGenerated::from(
      {QJsonObject{{"field_kind", "email_reply"}, {"suggestions", QJsonArray{"Yes"}}}, QStringLiteral("g1")});
  EXPECT_EQ(some.id, "g1");
  EXPECT_EQ(some.field_kind, FieldKind::email_reply);
  EXPECT_EQ(some.suggestions, QStringList({"Yes"}));
  EXPECT_FALSE(some.context_used);

  EXPECT_THROW(DraftReply::PartiallyGenerated::from(content({{"field_kind", "Email"}})), DecodingFailure);
  EXPECT_THROW(SuggestionsReply::PartiallyGenerated::from(content({{"suggestions", "not a list"}})), DecodingFailure);
  // The whole forms need every property.
  EXPECT_THROW(SuggestionsReply::from(content({{"suggestions", QJsonArray{}}})), DecodingFailure);
  const DraftReply whole{FieldKind::note, "x", {"a"}, {"c1"}};
  EXPECT_EQ(DraftReply::from(whole.generatedContent()), whole);
}

TEST(ReplySchema, OutIsCompactWithSlashesAsTheyAre) {
  EXPECT_EQ(encodeOut({}, {}), R"({"suggestions":[],"context_used":[]})");
  EXPECT_EQ(encodeOut({"see 1/2 \"now\""}, {"c2"}), R"({"suggestions":["see 1/2 \"now\""],"context_used":["c2"]})");
}

TEST(PartialReply, GrowPassesLongerWholeWordsUntilTheFirstList) {
  PartialReply partial;
  QStringList grown;
  QList<QStringList> firsts;
  partial.onGrow = [&](const QString& text) { grown.append(text); };
  partial.onFirst = [&](const QStringList& list) { firsts.append(list); };

  for (const char* text : {"Hello", "Hello wor", "Hello world", "Hello world and", "Hello world and\tmore "})
    partial.grow(text);
  EXPECT_EQ(grown, QStringList({"Hello", "Hello world", "Hello world and\tmore"}));

  partial.update({}, {"c1"});
  EXPECT_TRUE(firsts.isEmpty()) << "an empty list never fires onFirst";
  EXPECT_EQ(partial.used(), QStringList({"c1"}));

  partial.update({"One"}, {});
  partial.update({"One", "Two"}, {"c2"});
  EXPECT_EQ(firsts, QList<QStringList>({{"One"}}));
  EXPECT_EQ(partial.suggestionsAndUsed(), std::make_pair(QStringList({"One", "Two"}), QStringList({"c2"})));

  partial.grow("Hello world and more words here");
  EXPECT_EQ(grown.size(), 3) << "no growing text after the first list";
}

}  // namespace
