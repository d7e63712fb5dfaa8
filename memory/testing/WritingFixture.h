#pragma once
// A writing memory on a private store with a scripted embedder. A place
// text with a line "v:x,y,..." embeds as that vector; the reference texts
// embed as ±unit vectors that cancel out (or as nothing, with
// `referencesEmbed` off); anything else has no vector.

#include "memory/WritingMemory.h"
#include "memory/testing/ScriptedEmbedder.h"
#include "records/RequestLog.h"
#include "records/testing/RecordsFixture.h"

#include <memory>

namespace quen::testing {

class WritingTest : public RecordsTest {
 public:
  static WritingMemory::Written sent(const QString& text, const QString& site = QStringLiteral("mail.example.com"),
                                     const QString& title = QStringLiteral("Inbox"),
                                     const QString& field = QStringLiteral("Message Body"),
                                     const QString& nearby = QString(), qint64 accepted = 0);

 protected:
  static constexpr int dims = 6;

  void SetUp() override {
    RecordsTest::SetUp();
    script->fallback = [this](const QString& text) -> std::optional<Vector> {
      for (const QString& line : text.split(u'\n'))
        if (line.startsWith(QStringLiteral("v:"))) {
          Vector v;
          for (const QString& x : line.mid(2).split(u',')) v.push_back(x.toFloat());
          return v;
        }
      const qsizetype ref = WritingMemory::referenceTexts().indexOf(text);
      if (ref < 0 || !referencesEmbed) return std::nullopt;
      Vector v(dims, 0.0f);
      v[size_t(ref / 2) % dims] = ref % 2 ? -1.0f : 1.0f;
      return v;
    };
  }
  void TearDown() override {
    memory.reset();
    RecordsTest::TearDown();
  }

  QString storePath() const { return path(QStringLiteral("QuenbrookWriting.store")); }
  // A new memory object on the same store, as at the next launch.
  void relaunch(bool enabled = true) {
    memory.reset();
    setDefault(QStringLiteral("writingMemoryEnabled"), enabled);
    setDefault(QStringLiteral("writingMemoryInPrompt"), true);
    memory = std::make_unique<WritingMemory>(embedder, requestLog, clock);
    memory->open(storePath());
    settle(embedder);
  }
  // Keeps a text whose place embeds as `v` and waits for the run.
  void keepAt(const QString& text, const QString& site, const Vector& v) {
    QStringList xs;
    for (float x : v) xs << QString::number(double(x), 'g', 9);
    memory->keep(sent(text, site, QStringLiteral("v:") + xs.join(u','), QString()));
    settle(embedder);
  }
  QStringList texts() const {
    QStringList out;
    for (const WritingSample& s : memory->samples()) out << s.text;
    return out;
  }

  std::shared_ptr<ScriptedEmbedder::Script> script = std::make_shared<ScriptedEmbedder::Script>();
  bool referencesEmbed = true;
  ManualClock clock;
  RequestLog requestLog{clock};
  WindowEmbedder embedder{std::make_unique<ScriptedEmbedder>(script)};
  std::unique_ptr<WritingMemory> memory;
};

inline WritingMemory::Written WritingTest::sent(const QString& text, const QString& site, const QString& title,
                                              const QString& field, const QString& nearby, qint64 accepted) {
  WritingMemory::Written w;
  w.text = text;
  w.ending = WritingMemory::Written::Ending::sent;
  w.app = QStringLiteral("Mail");
  w.bundle = QStringLiteral("org.example.Mail");
  w.site = site;
  w.title = title;
  w.field = field;
  w.nearby = nearby;
  w.acceptedChars = accepted;
  return w;
}

}  // namespace quen::testing
