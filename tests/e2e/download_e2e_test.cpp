#include "tests/e2e/session.h"

namespace quern::test {
namespace {

using DownloadE2E = SessionTest;

TEST_F(DownloadE2E, Kvr4IsReadCompletely) {
  EXPECT_EQ(Run("kvr4"), kSessionOk);
  ASSERT_EQ(saved.size(), 1u);
  const auto* logger = api->Adapter().Logger();
  ASSERT_NE(logger, nullptr);
  const auto lines = Lines(saved[0]);
  EXPECT_EQ(lines.size(), logger->Series().size());

  EXPECT_TRUE(Saw(tReadOK));
}

}  // namespace
}  // namespace quern::test
