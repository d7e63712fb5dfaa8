#include "core/Logging.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(Logging, CategoryNamesCarryTheSubsystemAndAreShared) {
  const QLoggingCategory& a = logCategory("engine");
  EXPECT_STREQ(a.categoryName(), "com.quenbrook.engine");
  EXPECT_EQ(&a, &logCategory("engine"));
  EXPECT_NE(&a, &logCategory("records"));
  EXPECT_STREQ(logCategory("records").categoryName(), "com.quenbrook.records");
}

TEST(Logging, FilterRulesApplyByName) {
  const QLoggingCategory& cat = logCategory("filtered");
  QLoggingCategory::setFilterRules("com.quenbrook.filtered.debug=false");
  EXPECT_FALSE(cat.isDebugEnabled());
  QLoggingCategory::setFilterRules("com.quenbrook.filtered.debug=true");
  EXPECT_TRUE(cat.isDebugEnabled());
  QLoggingCategory::setFilterRules(QString());
}

}  // namespace
}  // namespace quen
