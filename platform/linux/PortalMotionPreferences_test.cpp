#include "platform/linux/PortalMotionPreferences.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(PortalMotionPreferences, ReadsTheAnimationSwitchInItsWrappings) {
  const QVariant off = QVariant(false);
  const QVariant on = QVariant(true);
  struct Case {
    const char* what;
    QVariant answer;
    bool reduce;
  };
  const Case cases[] = {
      {"plain off", off, true},
      {"plain on", on, false},
      {"one variant (ReadOne)", QVariant::fromValue(QDBusVariant(off)), true},
      {"variant in a variant (Read)", QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(off)))), true},
      {"wrapped on", QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(on)))), false},
      {"not a switch", QVariant(QStringLiteral("false")), false},
      {"nothing", QVariant(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(reduceMotionFrom(c.answer), c.reduce) << c.what;
}

}  // namespace
}  // namespace quen
