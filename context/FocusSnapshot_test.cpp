#include "context/FocusSnapshot.h"

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimWorkspace.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

namespace quen {
namespace {

class FocusSnapshotTest : public ::testing::Test {
 public:
  void SetUp() override {
    ax.enabled = true;
    ax.focusError = 0;
    app = ax.addApplication(42, "Editor");
    window = app->addChild(SimElement::make(QString(role::frame), "Draft"));
    field = window->addChild(SimElement::make(QString(role::text)));
    field->stateSet.editable = true;
    field->frame = QRectF(100, 500, 300, 30);
    setValue("hello");
    ax.setFocused(42, field);
    workspace.setFront(AppWindow{7, 42, "Draft", "Editor", "org.example.Editor", "editor"});
  }

  // Text laid out as 10 px cells on one line inside the field.
  void setValue(const QString& v, TextRange range = {-1, 0}) {
    field->value = v;
    field->selection = range.location < 0 ? TextRange{qsizetype(v.size()), 0} : range;
    field->layOutMonospace(QPointF(105, 505), 10, 20);
  }

  std::optional<FocusSnapshot> capture() { return FocusSnapshot::capture(ax, workspace); }

  SimAccessibility ax;
  SimWorkspace workspace{1000};
  std::shared_ptr<SimElement> app, window, field;
};

TEST_F(FocusSnapshotTest, readsTheFocusedField) {
  setValue("héllo 😀 there", TextRange{8, 0});
  auto s = capture();
  ASSERT_TRUE(s);
  EXPECT_EQ(FocusSnapshot::lastSkipReason(), std::nullopt);
  EXPECT_EQ(s->pid, 42);
  EXPECT_EQ(s->appName, "Editor");
  EXPECT_EQ(s->bundleID, "org.example.Editor");
  EXPECT_EQ(s->value, "héllo 😀 there");
  EXPECT_EQ(s->caret, 8);  // after the emoji, in UTF-16 units
  EXPECT_EQ(s->selectionLength, 0);
  EXPECT_EQ(s->caretSource, "range");
  EXPECT_EQ(s->caretRect, QRectF(175, 505, 0, 20));  // the emoji takes one cell
  EXPECT_EQ(s->fieldRect, QRectF(100, 500, 300, 30));
  EXPECT_EQ(s->lineLeft, 105);
  EXPECT_EQ(s->context, (FocusSnapshot::Context{FocusSnapshot::Context::Kind::app, "Editor"}));
  EXPECT_FALSE(s->isWeb);
  EXPECT_EQ(s->fontSource, "unknown");
  EXPECT_EQ(FocusSnapshot::restOfLine(*s), " there");
  EXPECT_EQ(ax.timeout, std::chrono::milliseconds(250));
}

TEST_F(FocusSnapshotTest, skipReasons) {
  struct Case {
    const char* name;
    std::function<void(FocusSnapshotTest&)> arrange;
    QString reason;
  };
  const Case cases[] = {
      {"untrusted", [](auto& t) { t.ax.enabled = false; }, "Accessibility is not granted"},
      {"nothing in front", [](auto& t) { t.workspace.setFront(std::nullopt); }, "No frontmost app"},
      {"ourselves", [](auto& t) { t.workspace.setFront(AppWindow{1, 1000, "", "Quenbrook", "quenbrook", ""}); },
       "Quenbrook itself is frontmost"},
      {"terminal", [](auto& t) { t.workspace.setFront(AppWindow{1, 42, "", "Terminal", "org.gnome.Terminal", ""}); },
       "Terminal is on the skip list"},
      {"no name", [](auto& t) { t.workspace.setFront(AppWindow{1, 42, "", "", "kitty", ""}); },
       "kitty is on the skip list"},
      // Named by their desktop entries, not their window classes.
      {"drop-down terminal", [](auto& t) { t.workspace.setFront(AppWindow{1, 42, "", "Guake", "guake", "guake"}); },
       "Guake is on the skip list"},
      {"password manager",
       [](auto& t) { t.workspace.setFront(AppWindow{1, 42, "", "Secrets", "org.gnome.World.Secrets", "secrets"}); },
       "Secrets is on the skip list"},
      {"no focus",
       [](auto& t) {
         t.ax.focusError = 3;
         t.ax.setFocused(42, nullptr);
       },
       "Editor: no focused element (AX error 3)"},
      {"password", [](auto& t) { t.field->roleName = QString(role::passwordText); }, "Password field"},
      {"code editor",
       [](auto& t) {
         t.workspace.setFront(AppWindow{1, 42, "", "Cursor", "com.todesktop.230313mzl4w4u92", ""});
         t.window->attributeMap["class"] = "split-view monaco-editor";
       },
       "Cursor: code editor or terminal (Tab is the editor's)"},
      {"button",
       [](auto& t) {
         t.field->roleName = QString(role::pushButton);
         t.field->stateSet.editable = false;
       },
       "Editor: focused push button is not a text field"},
      {"no role",
       [](auto& t) {
         t.field->roleName.clear();
         t.field->stateSet.editable = false;
       },
       "Editor: focused element is not a text field"},
      {"editable label", [](auto& t) { t.field->roleName = QString(role::label); },
       "Editor: focused label is not a text field"},
      {"no value",
       [](auto& t) {
         t.field->roleName = QString(role::panel);
         t.field->value.reset();
       },
       "panel has no text value"},
      {"no range", [](auto& t) { t.field->selection.reset(); }, "text has no caret range"},
      // A web page's text, focused for reading.
      {"read-only paragraph",
       [](auto& t) {
         t.field->roleName = QString(role::paragraph);
         t.field->stateSet.editable = false;
         t.field->stateSet.focusable = true;
       },
       "Editor: focused paragraph is not a text field"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange(*this);
    EXPECT_EQ(capture(), std::nullopt) << c.name;
    EXPECT_EQ(FocusSnapshot::lastSkipReason(), c.reason) << c.name;
  }
  // An editable paragraph is a field.
  SetUp();
  field->roleName = QString(role::paragraph);
  EXPECT_TRUE(capture());
  // Not a listed role, but editable with a value: a text field.
  SetUp();
  field->roleName = QString(role::panel);
  EXPECT_TRUE(capture());
  // A code-editor app outside its editor panes is read.
  SetUp();
  workspace.setFront(AppWindow{1, 42, "", "Cursor", "com.todesktop.230313mzl4w4u92", ""});
  EXPECT_TRUE(capture());
  EXPECT_EQ(FocusSnapshot::lastSkipReason(), std::nullopt);
}

TEST_F(FocusSnapshotTest, emptyFieldWithoutRangeHasCaretZero) {
  setValue("");
  field->selection.reset();
  auto s = capture();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->caret, 0);
  EXPECT_EQ(s->selectionLength, 0);
  EXPECT_EQ(s->caretSource, "none");
  EXPECT_EQ(s->lineLeft, std::nullopt);
}

TEST_F(FocusSnapshotTest, placeholderTextIsDropped) {
  struct Case {
    const char* name;
    QString value;
    TextRange range;
    std::function<void(FocusSnapshotTest&)> arrange;
    bool ignored;
  };
  const QString longText(81, u'x');
  const Case cases[] = {
      {"attribute", " Search mail ", {0, 0}, [](auto& t) { t.field->attributeMap["placeholder-text"] = "Search mail"; }, true},
      {"caret elsewhere", "Search mail", {3, 0}, [](auto& t) { t.field->attributeMap["placeholder-text"] = "Search mail"; }, false},
      {"editor class", "Write something", {0, 0}, [](auto& t) { t.field->attributeMap["class"] = "ql-editor ql-blank"; }, true},
      {"child class", "Write something", {0, 0},
       [](auto& t) {
         auto p = t.field->addChild(SimElement::make(QString(role::paragraph)));
         p->attributeMap["class"] = "is-empty";
       },
       true},
      {"too long", longText, {0, 0}, [&](auto& t) { t.field->attributeMap["placeholder-text"] = longText; }, false},
      {"real text", "Dear Ann", {0, 0}, [](auto&) {}, false},
  };
  for (const auto& c : cases) {
    SetUp();
    setValue(c.value, c.range);
    c.arrange(*this);
    auto s = capture();
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->placeholderIgnored, c.ignored) << c.name;
    EXPECT_EQ(s->value, c.ignored ? QString() : c.value) << c.name;
  }
}

TEST_F(FocusSnapshotTest, selectionGivesCaretAtItsStart) {
  setValue("0123456789", TextRange{5, 3});
  auto s = capture();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->caret, 5);
  EXPECT_EQ(s->selectionLength, 3);
  EXPECT_EQ(FocusSnapshot::restOfLine(*s), "89");
}

TEST_F(FocusSnapshotTest, caretRectangleCascade) {
  using Bounds = std::function<std::optional<QRectF>(qsizetype, qsizetype)>;
  const QRectF field(100, 500, 300, 60);
  struct Case {
    const char* name;
    qsizetype caret;
    Bounds bounds;
    std::optional<QRectF> rect;
    QString source;
  };
  auto at = [](std::map<std::pair<qsizetype, qsizetype>, QRectF> table) -> Bounds {
    return [table](qsizetype s, qsizetype l) -> std::optional<QRectF> {
      auto it = table.find({s, l});
      if (it == table.end()) return std::nullopt;
      return it->second;
    };
  };
  const Case cases[] = {
      {"empty range", 3, at({{{3, 0}, QRectF(130, 520, 0, 18)}}), QRectF(130, 520, 0, 18), "range"},
      {"at start", 0, at({{{0, 0}, QRectF(105, 520, 0, 18)}}), QRectF(105, 520, 0, 18), "range"},
      {"soft wrap", 4, at({{{4, 0}, QRectF(105, 500, 0, 18)}, {{3, 1}, QRectF(95, 520, 10, 18)}}),
       QRectF(105, 520, 1, 18), "range, line from previous char"},
      {"too low: previous char", 4, at({{{4, 0}, QRectF(140, 520, 0, 2)}, {{3, 1}, QRectF(130, 520, 10, 18)}}),
       QRectF(140, 520, 1, 18), "range-1"},
      {"zero rect: next char", 2, at({{{2, 0}, QRectF(0, 0, 0, 0)}, {{2, 1}, QRectF(120, 520, 10, 18)}}),
       QRectF(120, 520, 1, 18), "range+1"},
      {"next char without width", 2, at({{{2, 1}, QRectF(120, 520, 0, 18)}}), std::nullopt, "none"},
      {"too tall", 1, at({{{1, 0}, QRectF(110, 520, 0, 200)}}), std::nullopt, "none"},
      {"far away", 1, at({{{1, 0}, QRectF(900, 900, 0, 18)}}), std::nullopt, "none"},
      {"just within the margin", 1, at({{{1, 0}, QRectF(435, 520, 0, 18)}}), QRectF(435, 520, 0, 18), "range"},
  };
  for (const auto& c : cases) {
    SetUp();
    setValue("abcdefgh", TextRange{c.caret, 0});
    this->field->frame = field;
    this->field->boundsOverride = c.bounds;
    auto s = capture();
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->caretRect, c.rect) << c.name;
    EXPECT_EQ(s->caretSource, c.source) << c.name;
  }
}

// A 10 pt font has lines of about 16 px: a mark 3 px high near the field is
// not its caret, nor is a box three times as tall as the field.
TEST_F(FocusSnapshotTest, caretHeightFollowsTheFontsLine) {
  struct Case {
    const char* name;
    QString size;
    QRectF reported;
    std::optional<QRectF> rect;
    QString source;
  };
  const QRectF previous(130, 505, 10, 16);
  const Case cases[] = {
      {"a mark 3 px high", "10", QRectF(140, 520, 1, 3), QRectF(140, 505, 1, 16), "range-1"},
      {"a paragraph's box", "10", QRectF(140, 420, 1, 150), QRectF(140, 505, 1, 16), "range-1"},
      {"the line's height", "10", QRectF(140, 505, 0, 16), QRectF(140, 505, 0, 16), "range"},
      {"a short caret of a small font", "7", QRectF(140, 505, 0, 6), QRectF(140, 505, 0, 6), "range"},
      {"no font known", "", QRectF(140, 505, 1, 3), QRectF(140, 505, 1, 3), "range"},
  };
  for (const auto& c : cases) {
    SetUp();
    setValue("abcdefgh", TextRange{4, 0});
    field->textAttributesAt = [&](qsizetype) {
      return c.size.isEmpty() ? QMap<QString, QString>{} : QMap<QString, QString>{{"size", c.size}};
    };
    field->boundsOverride = [&](qsizetype start, qsizetype length) -> std::optional<QRectF> {
      if (start == 4 && length == 0) return c.reported;
      if (start == 3 && length == 1) return previous;
      return std::nullopt;
    };
    auto s = capture();
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->caretRect, c.rect) << c.name;
    EXPECT_EQ(s->caretSource, c.source) << c.name;
  }
}

TEST_F(FocusSnapshotTest, lineLeftAndLineLayoutUseTheCaretsLine) {
  setValue("first line\nsecond", TextRange{15, 0});
  auto s = capture();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->lineLeft, 105);  // "s" starts the second line at the field's left
  EXPECT_EQ(FocusSnapshot::restOfLine(*s), "nd");
  auto layout = FocusSnapshot::lineLayout(field, field->value.value(), 15, 40);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->text, "seco");
  EXPECT_EQ(layout->offsets, (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(FocusSnapshot::lineLayout(field, field->value.value(), 15, 2)->text, "se");
  EXPECT_EQ(FocusSnapshot::lineLayout(field, field->value.value(), 11, 40), std::nullopt);  // at the line start

  // A line whose first character lies outside the field gives no left edge.
  field->frame = QRectF(200, 500, 300, 60);
  EXPECT_EQ(capture()->lineLeft, std::nullopt);
}

TEST_F(FocusSnapshotTest, webFieldsBelongToTheirSite) {
  auto doc = window->addChild(SimElement::make(QString(role::documentWeb)));
  window->removeChildren();
  window->addChild(doc);
  doc->addChild(field);
  struct Case {
    std::optional<QString> url;
    FocusSnapshot::Context context;
  };
  using K = FocusSnapshot::Context::Kind;
  const Case cases[] = {
      {"https://WWW.Mail.Example.COM./inbox", {K::site, "mail.example.com"}},
      {"http://news.example.org", {K::site, "news.example.org"}},
      {"about:blank", {K::app, "Editor"}},
      {"file:///home/ann/notes.html", {K::app, "Editor"}},
      {std::nullopt, {K::app, "Editor"}},  // reads as about:blank
  };
  for (const auto& c : cases) {
    doc->url = c.url;
    auto s = capture();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isWeb);
    EXPECT_EQ(s->context, c.context) << c.url.value_or("none").toStdString();
  }
}

TEST_F(FocusSnapshotTest, fontFromTextAttributes) {
  const QString installed = QFontDatabase::families().value(0);
  ASSERT_FALSE(installed.isEmpty()) << "no fonts installed";
  struct Case {
    QMap<QString, QString> attrs;
    QString source;
    bool hasFont;
    bool bold;
  };
  const Case cases[] = {
      {{{"family-name", installed}, {"size", "13"}, {"weight", "700"}, {"fg-color", "10,20,30"}}, "app", true, true},
      {{{"family-name", "No Such Family"}, {"size", "13"}}, "app", true, false},  // fallback, no matcher
      {{{"family-name", installed}, {"size", "5"}}, "unknown", false, false},
      {{{"family-name", installed}, {"size", "97"}}, "unknown", false, false},
      {{}, "unknown", false, false},
  };
  for (const auto& c : cases) {
    field->textAttributesAt = [&](qsizetype) { return c.attrs; };
    auto s = capture();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fontSource, c.source);
    EXPECT_EQ(s->textFont.has_value(), c.hasFont);
    if (s->textFont) {
      EXPECT_EQ(s->textFont->pointSizeF(), 13);
      EXPECT_EQ(s->textFont->bold(), c.bold);
    }
  }
  EXPECT_EQ(capture()->textColor, std::nullopt);
  field->textAttributesAt = [](qsizetype) { return QMap<QString, QString>{{"fg-color", "10,20,30"}}; };
  EXPECT_EQ(capture()->textColor, QColor(10, 20, 30));
}

TEST_F(FocusSnapshotTest, frontContextNamesTheApplication) {
  using K = FocusSnapshot::Context::Kind;
  EXPECT_EQ(FocusSnapshot::frontContext(workspace), (FocusSnapshot::Context{K::app, "Editor"}));
  workspace.setFront(AppWindow{1, 42, "", "", "org.example.Tool", ""});
  EXPECT_EQ(FocusSnapshot::frontContext(workspace), (FocusSnapshot::Context{K::app, "org.example.Tool"}));
  workspace.setFront(AppWindow{1, 42, "", "", "", ""});
  EXPECT_EQ(FocusSnapshot::frontContext(workspace), (FocusSnapshot::Context{K::app, "this app"}));
  workspace.setFront(AppWindow{1, 1000, "", "Quenbrook", "", ""});
  EXPECT_EQ(FocusSnapshot::frontContext(workspace), std::nullopt);
  workspace.setFront(std::nullopt);
  EXPECT_EQ(FocusSnapshot::frontContext(workspace), std::nullopt);
  EXPECT_TRUE(FocusSnapshot::skippedApps().contains("com.todesktop.230313mzl4w4u92"));
  EXPECT_TRUE(FocusSnapshot::skippedApps().contains("org.keepassxc.KeePassXC"));
}

}  // namespace
}  // namespace quen
