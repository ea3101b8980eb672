// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "config/home.h"

namespace fs = std::filesystem;
using quern::config::InHome;
using quern::config::IsSystemFolder;
using quern::config::ResolveHome;
using quern::config::UserDataFolder;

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

// Where the executable lies decides whether its folder is the home. An installed copy
// (root can write /usr/bin; a quern.ini there would send every user to it) never is.
TEST(Home, ExecutableFolderIsHomeOnlyForAPortableCopy) {
  const fs::path tmp = fs::temp_directory_path() / ("quern-home-" + std::to_string(::getpid()));
  const fs::path xdg = tmp / "xdg";
  const std::string userHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  fs::create_directories(tmp);
  ::unsetenv("QUERN_HOME");
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  ::setenv("HOME", (tmp / "user").c_str(), 1);

  enum Make { kNothing, kFolder, kFolderWithIni, kReadOnlyFolder, kReadOnlyFolderWithIni, kLinkToUsrBin };
  struct Layout {
    const char* what;
    fs::path dir;
    Make make;
    bool home;  // true: the executable's folder is the home; false: $XDG_DATA_HOME/quern
  };
  const Layout layouts[] = {
      {"unpacked, writable", tmp / "unpacked", kFolder, true},
      {"unpacked, read-only with quern.ini", tmp / "ro-ini", kReadOnlyFolderWithIni, true},
      {"unpacked, read-only without quern.ini", tmp / "ro", kReadOnlyFolder, false},
      {"/usr/bin (writable for root)", "/usr/bin", kNothing, false},
      {"/usr/local/bin", "/usr/local/bin", kNothing, false},
      {"multiarch library folder", "/usr/lib/x86_64-linux-gnu/quern", kNothing, false},
      {"/opt", "/opt/quern/bin", kNothing, false},
      {"the user's ~/.local/bin with quern.ini", tmp / "user/.local/bin", kFolderWithIni, false},
      {"a link into /usr/bin", tmp / "link", kLinkToUsrBin, false},
      {"the root folder", "/", kNothing, false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    if (l.make == kReadOnlyFolder && ::geteuid() == 0) continue;  // root writes read-only folders
    if (l.make == kLinkToUsrBin) fs::create_directory_symlink("/usr/bin", l.dir);
    if (l.make != kNothing && l.make != kLinkToUsrBin) fs::create_directories(l.dir);
    if (l.make == kFolderWithIni || l.make == kReadOnlyFolderWithIni) std::ofstream(l.dir / "quern.ini") << "[Main]\r\n";
    if (l.make == kReadOnlyFolder || l.make == kReadOnlyFolderWithIni)
      fs::permissions(l.dir, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(ResolveHome(std::nullopt, l.dir / "quern-cli"), l.home ? l.dir : xdg / "quern");
  }
  // A name that only begins like a system prefix is not under it.
  EXPECT_FALSE(IsSystemFolder("/usrdata/quern"));

  std::error_code ec;  // "ro" is not made for root
  for (const char* ro : {"ro", "ro-ini"}) fs::permissions(tmp / ro, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(tmp);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", userHome.c_str(), 1);
}

TEST(Home, UserDataFolderIgnoresARelativeXdgDataHome) {
  const std::string userHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_DATA_HOME", "/x", 1);
  EXPECT_EQ(UserDataFolder(), fs::path("/x/quern"));
  ::setenv("XDG_DATA_HOME", "rel", 1);
  EXPECT_EQ(UserDataFolder(), fs::path("/home/u/.local/share/quern"));
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", userHome.c_str(), 1);
}
