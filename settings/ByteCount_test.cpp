#include "settings/ByteCount.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(ByteCount, ReadsIn1024BasedUnitsWithAdaptiveDecimals) {
  struct Case {
    qint64 bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1536, "2 KB"},
      {1048575, "1 MB"},  // rounds up into the next unit, never "1024 KB"
      {1048576, "1 MB"},
      {1572864, "1.5 MB"},
      {52428800, "50 MB"},
      {1073741824, "1 GB"},
      {1342177280, "1.25 GB"},
      {-5, "0 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(byteCountText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

}  // namespace
}  // namespace quen
