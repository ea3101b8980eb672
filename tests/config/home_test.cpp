#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/home.h"

namespace fs = std::filesystem;
using quern::config::InHome;
using quern::config::ResolveHome;

TEST(Home, OptionWinsOverEnvironment) {
  ::setenv("QUERN_HOME", "/tmp/from-env", 1);
  EXPECT_EQ(ResolveHome(std::string("/tmp/from-option"), "/usr/bin/quern-cli"), fs::path("/tmp/from-option"));
  EXPECT_EQ(ResolveHome(std::nullopt, "/usr/bin/quern-cli"), fs::path("/tmp/from-env"));
  ::unsetenv("QUERN_HOME");
}

TEST(Home, RelativePathsAreInHome) {
  EXPECT_EQ(InHome("/h", "data"), fs::path("/h/data"));
  EXPECT_EQ(InHome("/h", "/abs/data"), fs::path("/abs/data"));
}
