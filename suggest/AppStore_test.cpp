#include "suggest/AppStore.h"

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyInput.h"
#include "platform/sim/SimWorkspace.h"
#include "suggest/SystemAutocomplete.h"
#include "suggest/testing/FakeDisplay.h"
#include "suggest/testing/StoreFixture.h"

#include <QDir>
#include <QSettings>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace quen {
namespace {

using testing::StoreTest;

QVariantMap phrase(const QString& name, const QString& text) {
  return {{QStringLiteral("name"), name}, {QStringLiteral("text"), text}};
}

QVariant storedDefault(const QString& key) { return QSettings("Quenbrook", "Quenbrook").value(key); }

TEST_F(StoreTest, FirstRunWithNothingStoredChoosesAppleAndTheDefaultModel) {
  auto store = makeStore();
  EXPECT_EQ(store->typingEngine(), TypingEngine::apple);
  EXPECT_EQ(store->localModelID(), "gemma-4-e2b-it");
  EXPECT_TRUE(store->everywhereOn());
  EXPECT_TRUE(store->draftHintEnabled());  // a new settings record's value
  EXPECT_EQ(store->currentHost(), AppStore::placeholderHost());
  EXPECT_EQ(store->modelKind().kind, ModelKind::Case::fallback);
  EXPECT_EQ(store->modelKind().reason, "This computer has no built-in language model. Built-in phrases fill in until a model is installed.");
  // Start-up hands the model to the engine and stops it (Apple chosen).
  EXPECT_EQ(local.selected, QStringList{"gemma-4-e2b-it"});
  EXPECT_EQ(local.stops, 1);
  EXPECT_EQ(local.starts, 0);
}

TEST_F(StoreTest, TypingEngineIsLocalOnlyForTheStoredTextGemma) {
  struct Case {
    QVariant stored;
    TypingEngine expected;
  };
  for (const Case& c : {Case{"gemma", TypingEngine::local}, Case{"local", TypingEngine::apple},
                        Case{"apple", TypingEngine::apple}, Case{"GEMMA", TypingEngine::apple}}) {
    setDefault("typingEngine", c.stored);
    EXPECT_EQ(makeStore()->typingEngine(), c.expected) << c.stored.toString().toStdString();
  }
}

TEST_F(StoreTest, WithoutAStoredModelTheFirstDownloadedCatalogueModelWins) {
  // The third catalogue model was downloaded, then the second: catalogue order decides.
  for (const QString id : {"smollm2-135m", "qwen3-1.7b"}) {
    ASSERT_TRUE(QDir().mkpath(home() + "/models/" + id));
    writeFile(home() + "/models/" + id + "/config.json", "{}");
  }
  EXPECT_EQ(makeStore()->localModelID(), "qwen3-1.7b");
  setDefault("localModel", "smollm2-135m");
  EXPECT_EQ(makeStore()->localModelID(), "smollm2-135m");
}

TEST_F(StoreTest, SettingTheTypingEngineAlwaysWritesAndDrivesTheEngine) {
  auto store = makeStore();
  const int stopsAtStart = local.stops;
  int changes = 0;
  QObject::connect(store.get(), &AppStore::typingEngineChanged, [&] { ++changes; });

  store->setTypingEngine(TypingEngine::apple);  // the current value
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(storedDefault("typingEngine").toString(), "apple");
  EXPECT_EQ(local.stops, stopsAtStart + 1);

  store->setTypingEngine(TypingEngine::local);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(storedDefault("typingEngine").toString(), "gemma");
  EXPECT_TRUE(local.enabledFlag);
  EXPECT_EQ(local.starts, 1);

  store->setLocalModelID("qwen3-1.7b");
  EXPECT_EQ(storedDefault("localModel").toString(), "qwen3-1.7b");
  EXPECT_EQ(local.selected.last(), "qwen3-1.7b");
  EXPECT_EQ(makeStore()->typingEngine(), TypingEngine::local);
}

TEST_F(StoreTest, SavedPhrasesLoadCleanedAndCappedAfterDroppingEmptyOnes) {
  QVariantList list;
  list << phrase("  Home   address ", "   ");  // text only blanks: dropped before the cap
  for (int i = 0; i < 15; ++i) list << phrase(QString("n%1").arg(i), QString("  text\t %1 \n here").arg(i));
  setDefault("savedPhrases", list);
  auto store = makeStore();
  ASSERT_EQ(store->phrases().size(), 12);
  EXPECT_EQ(store->phrases().first(), (PromptPhrase{"n0", "text 0 here"}));
  EXPECT_EQ(store->phrases().last().name, "n11");

  setDefault("savedPhrases", QVariantList{phrase("a", "b"), QVariant(7)});
  EXPECT_TRUE(makeStore()->phrases().isEmpty());
  setDefault("savedPhrases", "not a list");
  EXPECT_TRUE(makeStore()->phrases().isEmpty());
}

TEST_F(StoreTest, SavingPhrasesReportsEmptyAndFullAndEditsInPlace) {
  auto store = makeStore();
  using Kind = AppStore::PhraseSaveResult::Kind;
  EXPECT_EQ(store->savePhrase("  ", "text").kind, Kind::empty);
  EXPECT_EQ(store->savePhrase("name", " \n ").kind, Kind::empty);
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(store->savePhrase(QString("Name %1").arg(i), QString("value %1").arg(i)).kind, Kind::saved);
  EXPECT_EQ(store->savePhrase("Thirteenth", "value 13").kind, Kind::full);

  EXPECT_EQ(store->savePhrase("name 3", "  new   value ", 3).kind, Kind::saved);  // a replacement is never full
  EXPECT_EQ(store->phrases()[3], (PromptPhrase{"name 3", "new value"}));

  store->removePhrase(0);
  store->removePhrase(40);
  EXPECT_EQ(store->phrases().size(), 11);
  EXPECT_EQ(makeStore()->phrases(), store->phrases());
}

TEST_F(StoreTest, DuplicatePhrasesAreFoundByTheirFoldedTextWhateverTheCase) {
  using Kind = AppStore::PhraseSaveResult::Kind;
  const QString longText = QString(200, u'x');
  struct Case {
    const char* what;
    QString name;
    QString text;
    std::optional<int> editing;
    Kind expected;
    QString clashingName;
  };
  const Case cases[] = {
      {"same text, other name", "Work", "12 Harbour Street", {}, Kind::duplicate, "Home"},
      {"other case", "Work", "12 HARBOUR street", {}, Kind::duplicate, "Home"},
      {"extra spaces and line breaks", "Work", "  12\tHarbour \n\n Street ", {}, Kind::duplicate, "Home"},
      {"text cut to the limit first", "Work", longText + "yz", {}, Kind::duplicate, "Long"},
      {"the same name is no clash", "home", "Flat 4", {}, Kind::saved, {}},
      {"editing with the text unchanged", "Home again", "12 harbour street", 0, Kind::saved, {}},
      {"editing to another's text", "Home", "+44 20 7946 0000", 0, Kind::duplicate, ""},
      {"a position outside the list spares none", "Other", "12 harbour street", 9, Kind::duplicate, "Home"},
      {"a position outside the list adds", "Other", "Flat 4", 9, Kind::saved, {}},
  };
  for (const Case& c : cases) {
    // A stored phrase may have an empty name.
    setDefault("savedPhrases", QVariantList{phrase("Home", "12 Harbour Street"), phrase("", "+44 20 7946 0000"),
                                            phrase("Long", longText)});
    auto store = makeStore();
    const QList<PromptPhrase> before = store->phrases();
    ASSERT_EQ(before.size(), 3);

    const AppStore::PhraseSaveResult result = store->savePhrase(c.name, c.text, c.editing);
    EXPECT_EQ(result.kind, c.expected) << c.what;
    if (c.expected == Kind::duplicate) {
      EXPECT_EQ(result.clashingName, c.clashingName) << c.what;
      EXPECT_EQ(store->phrases(), before) << c.what;
    } else {
      EXPECT_NE(store->phrases(), before) << c.what;
    }
  }
}

TEST_F(StoreTest, SettingsSurviveARestartWithAboutMeCutTo400) {
  {
    auto store = makeStore();
    store->setEverywhereOn(false);
    store->setResizeKeysEnabled(true);
    store->setVoiceEnabled(false);
    store->setVoiceNote("Short and warm.");
    store->setAboutMe(QString(500, u'a'));
    store->setContext("WWW.Example.COM.", false);
    store->saveSettings();
    EXPECT_EQ(store->aboutMe().size(), 500);
  }
  auto store = makeStore();
  EXPECT_FALSE(store->everywhereOn());
  EXPECT_TRUE(store->resizeKeysEnabled());
  EXPECT_FALSE(store->voiceEnabled());
  EXPECT_EQ(store->voiceNote(), "Short and warm.");
  EXPECT_EQ(store->aboutMe(), QString(400, u'a'));
  EXPECT_EQ(store->currentHost(), "example.com");
}

TEST_F(StoreTest, TheDraftHintAndTheLoaderModeAreReadFromTheSettingsRecord) {
  struct Case {
    const char* what;
    std::function<void(PersistedSettings&)> edit;  // none: the record as a first run makes it
    bool hint;
    LoaderMode loader;
  };
  const Case cases[] = {
      {"new record", nullptr, true, LoaderMode::sometimes},
      {"hint off, never", [](PersistedSettings& s) { s.draftHintEnabled = false; s.loaderMode = "never"; }, false,
       LoaderMode::never},
      {"always", [](PersistedSettings& s) { s.draftHintEnabled = true; s.loaderMode = "always"; }, true,
       LoaderMode::always},
      {"unknown mode", [](PersistedSettings& s) { s.loaderMode = "Never"; }, true, LoaderMode::sometimes},
  };
  for (const Case& c : cases) {
    if (c.edit) {
      auto records = LocalStore::open(storePath());
      PersistedSettings row = records->settings();
      c.edit(row);
      ASSERT_TRUE(records->update(row));
    }
    auto store = makeStore();
    EXPECT_EQ(store->draftHintEnabled(), c.hint) << c.what;
    EXPECT_EQ(store->loaderMode(), c.loader) << c.what;
    // Saving the settings leaves both as they are in the record.
    store->saveSettings();
    EXPECT_EQ(makeStore()->draftHintEnabled(), c.hint) << c.what;
  }
}

// On a first run an empty reply field offers the reply drafts: the store
// has the hint on from its new settings record, and the controller shows it.
TEST_F(StoreTest, AFirstRunHintsAtReplyDraftsInAnEmptyField) {
  SimAccessibility ax;
  ax.enabled = true;
  auto app = ax.addApplication(42, "Mail");
  auto window = app->addChild(SimElement::make(QString(role::frame), "Re: Lunch"));
  auto field = window->addChild(SimElement::make(QString(role::text)));
  field->stateSet.editable = true;
  field->frame = QRectF(100, 500, 300, 30);
  field->layOutMonospace(QPointF(105, 505), 10, 20);
  ax.setFocused(42, field);
  SimWorkspace workspace{1000};
  workspace.setFront(AppWindow{7, 42, "Re: Lunch", "Mail", "org.example.Mail", "mail"});
  SimKeyInput keys;
  testing::FakeDisplay display;

  auto store = makeStore();
  SystemAutocomplete::Services s;
  s.clock = &clock;
  s.accessibility = &ax;
  s.workspace = &workspace;
  s.keys = &keys;
  s.display = &display;
  s.engine = &engine;
  s.localEngine = &local;
  s.requestLog = requestLog.get();
  s.keyWatchRuns = [] { return true; };
  SystemAutocomplete controller(s);
  controller.start(*store);
  controller.schedule(std::chrono::milliseconds(0));
  clock.advance(std::chrono::milliseconds(0));

  EXPECT_EQ(controller.state().kind, SystemAutocomplete::State::Kind::hint);
  ASSERT_EQ(display.cards.size(), 1u);
  EXPECT_EQ(display.cards.back().kind, SuggestionDisplay::Card::Kind::hint);
  EXPECT_TRUE(engine.calls.empty());  // the drafts are asked for on Tab
}

TEST_F(StoreTest, PlaceKeysAndStatusTexts) {
  auto store = makeStore();
  struct Case {
    QString host;
    bool isApp;
    QString key;
    QString label;
  };
  for (const Case& c : {Case{" WWW.Mail.Example.ORG.. ", false, "mail.example.org", "Currently on mail.example.org"},
                        Case{"  Text Editor \n", true, "Text Editor", "Currently on Text Editor"},
                        Case{"www.", false, "www", "Currently on www"},
                        Case{"   ", true, "", "Unavailable on this page"}}) {
    store->setContext(c.host, c.isApp);
    EXPECT_EQ(store->currentKey(), c.key) << c.host.toStdString();
    EXPECT_EQ(store->placeLabel(), c.label);
  }
  EXPECT_EQ(store->statusText(), "Click into a text field in any app");
  EXPECT_FALSE(store->enabledHere());

  store->setContext("Notes", true);
  EXPECT_EQ(store->statusText(), "Suggestions on for Notes");
  store->setEnabledHere(false);
  EXPECT_EQ(store->statusText(), "Paused in this app");
  store->setContext("news.example.com", false);
  store->setEnabledHere(false);
  EXPECT_EQ(store->statusText(), "Paused on this site");
  store->setEverywhereOn(false);
  EXPECT_EQ(store->statusText(), "Turn Quenbrook on first");
}

TEST_F(StoreTest, PausingIsPerPlaceKeyAndSurvivesARestart) {
  {
    auto store = makeStore();
    store->setContext("Notes", true);
    store->setEnabledHere(false);
    store->setEnabledHere(false);  // already paused: nothing more
    store->setContext("www.Example.com.", false);
    store->setEnabledHere(false);
    store->setContext("Calculator", true);
    EXPECT_TRUE(store->enabledHere());
    EXPECT_EQ(store->disabledHosts(), (QStringList{"Notes", "example.com"}));
  }
  auto store = makeStore();
  EXPECT_EQ(store->disabledHosts(), (QStringList{"Notes", "example.com"}));
  EXPECT_EQ(store->container().fetchDisabledHosts().size(), 2u);
  store->setContext("EXAMPLE.com", false);  // the same key as the stored site
  EXPECT_FALSE(store->enabledHere());

  // Switched off everywhere, pausing and resuming change nothing.
  store->setEverywhereOn(false);
  store->setEnabledHere(true);
  store->setContext("Calculator", true);
  store->setEnabledHere(false);
  EXPECT_EQ(store->disabledHosts(), (QStringList{"Notes", "example.com"}));

  store->setEverywhereOn(true);
  store->setContext("example.com", false);
  store->setEnabledHere(true);
  store->removePausedPlace("  Notes ");
  EXPECT_TRUE(store->disabledHosts().isEmpty());
  EXPECT_TRUE(makeStore()->disabledHosts().isEmpty());
}

TEST_F(StoreTest, EmptyStoredPlacesAreDroppedAndTheRestSorted) {
  {
    auto container = LocalStore::open(storePath());
    for (const QString h : {"zeta.org", "", "Alpha", "beta.net"}) {
      DisabledHost record(h);
      container->insert(record);
    }
  }
  EXPECT_EQ(makeStore()->disabledHosts(), (QStringList{"Alpha", "beta.net", "zeta.org"}));
}

TEST_F(StoreTest, AcceptingKeepsFortyTextsAndEverySample) {
  auto store = makeStore();
  store->setContext("Notes", true);
  store->recordAccepted("   \n");
  for (int i = 1; i <= 41; ++i) store->recordAccepted(QString("  accepted %1 ").arg(i));
  ASSERT_EQ(store->accepted().size(), 40);
  EXPECT_EQ(store->accepted().first(), "accepted 41");
  EXPECT_EQ(store->accepted().last(), "accepted 2");
  const auto samples = store->container().fetchAcceptedSamples();
  ASSERT_EQ(samples.size(), 41u);
  EXPECT_EQ(samples.front().host, "Notes");
  EXPECT_EQ(makeStore()->accepted().size(), 41);  // no cap at load
}

}  // namespace
}  // namespace quen
