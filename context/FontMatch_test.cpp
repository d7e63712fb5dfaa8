#include "context/FontMatch.h"

#include "platform/sim/SimAccessibility.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

namespace quen {
namespace {

using Measured = std::optional<std::pair<QString, std::vector<double>>>;

// A matcher whose measurement is given by the test.
struct Fixture {
  Measured measured;
  int measures = 0;
  FontMatch fonts{[this](const Element&, const QString&, qsizetype, int) {
    ++measures;
    return measured;
  }};
  Element element = SimElement::make(QString(role::text));

  std::optional<FontMatch::Result> match(qint32 pid = 42, double size = 12, std::optional<double> caretHeight = 16) {
    return fonts.match(element, pid, false, caretHeight, "unused", size, 0);
  }
};

QFont fontOf(const QString& family, double size) {
  QFont f(family);
  f.setPointSizeF(size);
  return f;
}

const QString kLine = QStringLiteral("The quick brown fox jumps over the lazy");

TEST(FontMatch, scaleIsLeastSquaresThroughTheOrigin) {
  EXPECT_DOUBLE_EQ(*FontMatch::scale({2, 4, 6}, {1, 2, 3}), 2.0);
  EXPECT_EQ(FontMatch::scale({1, 2}, {1}), std::nullopt);
  EXPECT_EQ(FontMatch::scale({}, {}), std::nullopt);
  EXPECT_EQ(FontMatch::scale({1, 2}, {0, 0}), std::nullopt);
}

TEST(FontMatch, bestCandidatePrefersTheEarlierFamilyWithinTolerance) {
  const std::vector<double> measured{10, 20, 30, 40};
  const std::vector<std::vector<double>> predicted{
      {},                          // family not installed
      {10, 20, 30, 40.02},         // misfit 0.00017, the best is 0
      {10, 20, 30, 40},            // exact
      {5, 10, 15, 20},             // scale 2: rejected
  };
  auto best = FontMatch::best(measured, predicted);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->index, 1u);  // within 0.0003 of the minimum, earlier in the list
  const std::vector<std::vector<double>> far{{10, 20, 30, 40.5}, {10, 20, 30, 40}};
  EXPECT_EQ(FontMatch::best(measured, far)->index, 1u);
  EXPECT_EQ(FontMatch::best({0, 0}, {{1, 2}}), std::nullopt);
  EXPECT_EQ(FontMatch::best(measured, {{5, 10, 15, 20}}), std::nullopt);
}

TEST(FontMatch, findsTheFamilyAFieldDrawsWith) {
  ASSERT_TRUE(QFontDatabase::families().contains("DejaVu Serif")) << "fonts-dejavu-core is not installed";
  Fixture f;
  const QFont drawn = fontOf("DejaVu Serif", 12);
  f.measured = std::make_pair(kLine, FontMatch::predictedOffsets(kLine, drawn, 40));
  auto result = f.match();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->font.family(), "DejaVu Serif");
  // Qt lays fonts out at whole pixel sizes, so the size found is near, not exact.
  EXPECT_NEAR(result->font.pointSizeF(), 12, 0.5);
  EXPECT_TRUE(result->description.startsWith("matched DejaVu Serif at ")) << result->description.toStdString();
  EXPECT_TRUE(result->description.contains("% misfit"));
  ASSERT_TRUE(f.fonts.zoom(42));

  // The same field, size, weight and line height come from the cache.
  f.match();
  EXPECT_EQ(f.measures, 1);
  f.match(42, 12, 16.4);  // rounds to the same line height
  EXPECT_EQ(f.measures, 1);
  f.match(42, 12, 16.5);  // rounds away from zero: another key
  EXPECT_EQ(f.measures, 2);
}

TEST(FontMatch, zoomedApplicationsAreLearnt) {
  Fixture f;
  // Drawn at twice the reported size: a zoom of 2.
  f.measured = std::make_pair(kLine, FontMatch::predictedOffsets(kLine, fontOf("DejaVu Sans", 24), 40));
  auto result = f.match(7, 12);
  ASSERT_TRUE(result);
  EXPECT_NEAR(*f.fonts.zoom(7), 2.0, 0.1);
  EXPECT_NEAR(result->font.pointSizeF(), 24, 0.5);

  // Later fields of that application without a measurement get the zoom.
  f.measured.reset();
  auto later = f.match(7, 10);
  ASSERT_TRUE(later);
  EXPECT_NEAR(later->font.pointSizeF(), 10 * *f.fonts.zoom(7), 0.01);
  EXPECT_TRUE(later->description.contains("measured earlier in this app"));
  EXPECT_EQ(f.match(8, 10), std::nullopt);  // another application: nothing known
}

// A reported font the field draws larger (as a Qt 5 editor does) is sized
// to the measured line; one that agrees, or a line no size of it fits, is
// left alone.
TEST(FontMatch, aReportedFontIsSizedToTheMeasuredLine) {
  Fixture f;
  const QFont reported = fontOf("DejaVu Sans Mono", 9);
  f.measured = std::make_pair(kLine, FontMatch::predictedOffsets(kLine, fontOf("DejaVu Sans Mono", 10), 40));
  auto resized = f.fonts.resized(f.element, reported, 16, "unused", 0);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->font.family(), "DejaVu Sans Mono");
  EXPECT_NEAR(resized->font.pointSizeF(), 10, 0.5);
  EXPECT_TRUE(resized->description.startsWith("app, 9.0pt drawn at ")) << resized->description.toStdString();
  f.fonts.resized(f.element, reported, 16, "unused", 0);
  EXPECT_EQ(f.measures, 1);  // kept for the field

  Fixture agrees;
  agrees.measured = std::make_pair(kLine, FontMatch::predictedOffsets(kLine, reported, 40));
  EXPECT_EQ(agrees.fonts.resized(agrees.element, reported, 16, "unused", 0), std::nullopt);

  Fixture other;  // drawn in a proportional family: no size of the reported one fits
  other.measured = std::make_pair(kLine, FontMatch::predictedOffsets(kLine, fontOf("DejaVu Serif", 10), 40));
  EXPECT_EQ(other.fonts.resized(other.element, reported, 16, "unused", 0), std::nullopt);

  Fixture unmeasured;
  EXPECT_EQ(unmeasured.fonts.resized(unmeasured.element, reported, 16, "unused", 0), std::nullopt);
}

TEST(FontMatch, unmeasurableLinesFallBackToTheZoomCache) {
  Fixture f;
  struct Case {
    const char* name;
    QString text;
    std::vector<double> offsets;
  };
  const std::vector<double> ten{8, 16, 24, 32, 40, 48, 56, 64, 72, 80};
  const Case cases[] = {
      {"nine characters", "abcdefghi", {8, 16, 24, 32, 40, 48, 56, 64, 72}},
      {"tab", "abcd\tfghij", ten},
      {"object", QStringLiteral("abcd\uFFFCfghij"), ten},
      {"scale 0.2", kLine.left(10), {}},
      {"scale 3.5", kLine.left(10), {}},
  };
  const QFont base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  for (const auto& c : cases) {
    std::vector<double> offsets = c.offsets;
    if (offsets.empty()) {
      QFont font = base;
      font.setPointSizeF(12);
      offsets = FontMatch::predictedOffsets(c.text, font, 10);
      const double k = QString(c.name) == "scale 0.2" ? 0.2 : 3.5;
      for (double& o : offsets) o *= k;
    }
    f.measured = std::make_pair(c.text, offsets);
    EXPECT_EQ(f.match(42), std::nullopt) << c.name;
    EXPECT_EQ(f.fonts.zoom(42), std::nullopt) << c.name;
  }
}

TEST(FontMatch, smallZoomsAreNotWorthAFont) {
  Fixture f;
  f.measured = std::make_pair(kLine, FontMatch::predictedOffsets(kLine, fontOf("DejaVu Sans", 12.12), 40));
  ASSERT_TRUE(f.match(5, 12));
  const double z = *f.fonts.zoom(5);
  f.measured.reset();
  EXPECT_EQ(f.match(5, 9) == std::nullopt, std::abs(z - 1) <= 0.02);
}

TEST(FontMatch, matchCacheIsEmptiedWhenItOverflows) {
  Fixture f;
  f.measured = std::make_pair(kLine, FontMatch::predictedOffsets(kLine, fontOf("DejaVu Sans", 12), 40));
  for (int i = 0; i <= FontMatch::maxCachedMatches; ++i) f.match(42, 12, 10 + i);
  EXPECT_EQ(f.fonts.cachedMatches(), FontMatch::maxCachedMatches + 1);
  f.match(42, 12, 500);
  EXPECT_EQ(f.fonts.cachedMatches(), 1);
}

}  // namespace
}  // namespace quen
