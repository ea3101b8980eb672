// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli adapters against a fake system tree.
#include <fstream>

#include "tests/e2e/process.h"
#include "tests/e2e/session.h"
#include "tests/link/fake_system.h"

namespace quern::test {
namespace {

using AdaptersCli = TempDirTest;

TEST_F(AdaptersCli, ListsTheLibraryTheDevicesAndTheState) {
  struct Case {
    const char* name;
    bool plugged;
    const char* library;  // D2xxLibrary setting; empty: the default
    int code;
    std::vector<std::string> lines;
  };
  const std::string bin = QUERN_BIN_DIR;
  const std::vector<Case> cases{
      {"usable", true, "", 0,
       {"library " + bin + "/libquern-ftd2xx.so",
        "adapter 001/007;A10K7;VEXOR JXA adapter;ftdi_sio;writable;maker word;Drivers OK, Plugged ",
        "state Drivers OK, Plugged "}},
      {"none plugged", false, "", 3, {"library " + bin + "/libquern-ftd2xx.so", "state Drivers OK, Unplugged"}},
      {"library missing", true, "/nonexistent/libftd2xx.so", 0,
       {"library not loaded: /nonexistent/libftd2xx.so: cannot open shared object file: No such file or directory",
        "adapter 001/007;A10K7;VEXOR JXA adapter;ftdi_sio;writable;maker word;Drivers OK, Plugged ",
        "state Drivers OK, Plugged "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    system.InstallRule();
    if (c.plugged) system.Plug({.driver = "ftdi_sio", .writable = true, .modemManagerIgnores = true});
    std::ofstream(dir / "quern.ini") << "[ADAPTER]\r\n" << (*c.library ? std::string("D2xxLibrary=") + c.library : "")
                                     << "\r\n";
    // As root every node is writable: the cases keep to nodes an ordinary user may open too.
    const auto r = RunToEnd({bin + "/quern-cli", "adapters", "--home", dir.string(), "--root", system.root.string()});
    EXPECT_EQ(r.code, c.code) << r.err;
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << r.err;
  }
}

}  // namespace
}  // namespace quern::test
