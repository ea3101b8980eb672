// SPDX-License-Identifier: GPL-3.0-or-later
// The driver state read from a fake sysfs / udev tree, and the repair script runner.
#include "link/drive.h"
#include "tests/link/fake_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace quern {
namespace {

namespace fs = std::filesystem;
using test::FakeSystem;

TEST(Drive, StateAndAdviceOfEachSetUp) {
  using Device = FakeSystem::Device;
  struct Case {
    const char* name;
    bool rule;
    bool modemManager;
    std::vector<Device> devices;
    TFTState state;
    std::vector<std::string> advice;  // words in the advice of the first device (or the state's)
    bool brltty = false;
  };
  const std::vector<Case> cases{
      {"none plugged, no rule", false, false, {}, TFTState::Nod_Unplugged, {"udev rule", "plug the adapter in"}},
      {"none plugged, rule", true, false, {}, TFTState::Unplugged, {"Plug the adapter in"}},
      {"plugged without rule", false, false, {Device{}}, TFTState::Nod_Plugged, {"may not open", "udev rule"}},
      {"plugged, ftdi_sio bound", true, false, {Device{.driver = "ftdi_sio", .writable = true}}, TFTState::Plugged,
       {"/dev/ttyUSB0", "ftdi_sio unbound"}},
      {"plugged and usable", true, true, {Device{.writable = true, .modemManagerIgnores = true}}, TFTState::Plugged, {}},
      {"ModemManager probes it", false, true, {Device{.writable = true}}, TFTState::Plugged, {"ModemManager"}},
      {"held by a program", true, false, {Device{.driver = "usbfs", .writable = true}}, TFTState::Plugged,
       {"another program"}},
      {"held by brltty", true, false, {Device{.driver = "usbfs", .writable = true}}, TFTState::Plugged,
       {"probably brltty", "systemctl mask brltty-udev.service"}, true},
      {"another FTDI chip", true, false, {Device{.product = "FT232R USB UART", .writable = true}}, TFTState::Plugged,
       {"not a JXA adapter"}},
      {"the usable one of two", false, false,
       {Device{.name = "3-1", .bus = 3, .address = 2, .writable = true}, Device{.name = "1-4", .bus = 1, .address = 9}},
       TFTState::Plugged, {"may not open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    if (c.rule) system.InstallRule();
    if (c.modemManager) system.RunModemManager();
    if (c.brltty) system.Run("brltty");
    for (const Device& d : c.devices) system.Plug(d);
    const TDrive drive = system.Drive();
    EXPECT_EQ(drive.GetFTState(), c.state);
    const auto adapters = drive.Adapters();
    ASSERT_EQ(adapters.size(), c.devices.size());
    const std::string advice = adapters.empty() ? drive.Advice(c.state) : drive.Advice(adapters.front());
    for (const std::string& w : c.advice) EXPECT_NE(advice.find(w), std::string::npos) << w << " in: " << advice;
    if (c.advice.empty()) {
      EXPECT_EQ(advice, "");
    }
    EXPECT_EQ(TDrive::NeedsRepair(c.state), c.state == TFTState::Nod_Plugged || c.state == TFTState::Nod_Unplugged);
  }
}

TEST(Drive, AdapterFieldsComeFromSysfs) {
  FakeSystem system;
  system.Plug({.name = "2-1.3", .bus = 2, .address = 5, .driver = "ftdi_sio", .writable = true});
  const auto adapters = system.Drive().Adapters();
  ASSERT_EQ(adapters.size(), 1u);
  const TUsbAdapter& a = adapters[0];
  EXPECT_EQ(a.sysPath, "/sys/bus/usb/devices/2-1.3");
  EXPECT_EQ(a.bus, 2);
  EXPECT_EQ(a.address, 5);
  EXPECT_EQ(a.serial, "A10K5");
  EXPECT_EQ(a.product, "VEXOR JXA adapter");
  EXPECT_TRUE(a.makerWord);
  EXPECT_EQ(a.driver, "ftdi_sio");
  EXPECT_EQ(a.tty, "ttyUSB0");
  EXPECT_EQ(a.node, "/dev/bus/usb/002/005");
  EXPECT_TRUE(a.accessible);
}

// Attributes that are not files are not read (a listing that blocked on a FIFO or read
// /dev/zero would never end), and a device folder that cannot be read is told.
TEST(Drive, AttributesAreReadWithALimitAndNeverBlock) {
  FakeSystem system;
  system.Plug({.name = "1-2"});
  const fs::path dir = system.root / "sys/bus/usb/devices/1-2";
  fs::remove(dir / "serial");
  ASSERT_EQ(::mkfifo((dir / "serial").c_str(), 0644), 0);
  fs::remove(dir / "product");
  fs::create_symlink("/dev/zero", dir / "product");
  system.Plug({.name = "1-3", .address = 8});
  fs::remove(system.root / "sys/bus/usb/devices/1-3/idVendor");
  fs::create_directories(system.root / "sys/bus/usb/devices/1-3/idVendor");
  std::vector<TUnreadable> unreadable;
  const auto adapters = system.Drive().Adapters(&unreadable);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].serial, "");
  EXPECT_EQ(adapters[0].product, "");
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].path, "/sys/bus/usb/devices/1-3");

  const std::string big(3 * kAttributeLimit, 'x');
  EXPECT_EQ(AttributeText(big).size(), kAttributeLimit);
}

TEST(Drive, FieldsAreEscapedForASplittingScript) {
  struct Case {
    const char* raw;
    const char* field;
  };
  for (const Case c : {Case{"VEXOR JXA", "VEXOR JXA"}, Case{"a;b", "a\\;b"}, Case{"a\\b", "a\\\\b"},
                       Case{"a\nb", "a\\nb"}, Case{"a\rb", "a\\rb"}, Case{"a\x01" "b", "a\\x01b"}})
    EXPECT_EQ(FieldText(c.raw), c.field) << c.raw;
  // An attribute is its first line.
  EXPECT_EQ(AttributeText("VEXOR; JXA\r\nsecond line\n"), "VEXOR; JXA");
}

TEST(Drive, NoSysfsIsAnError) {
  FakeSystem system;
  fs::remove_all(system.root / "sys");
  EXPECT_EQ(system.Drive().GetFTState(), TFTState::Error);
  EXPECT_EQ(FTStateToString(TFTState::Error), "No driver/Drivers in preinstall cache. Unplug/Plug adapter");
  EXPECT_EQ(FTStateToString(TFTState::Plugged), "Drivers OK, Plugged ");
}

// The script runner, with a stand-in for pkexec that records its arguments.
TEST(Drive, RepairScriptRunsThroughPkexecWithAnArgumentList) {
  FakeSystem system;
  const fs::path script = system.root / "quern-udev-setup";
  const fs::path pkexec = system.root / "pkexec";
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  std::ofstream(pkexec) << "#!/bin/sh\necho \"args:$1|$2|$#\"\n[ \"$2\" = install ] && exit 7\nsleep 30\n";
  fs::permissions(script, fs::perms(0755));
  fs::permissions(pkexec, fs::perms(0755));
  if (::geteuid() != 0) GTEST_SKIP() << "the script must be owned by root";

  const TScriptResult r = TDrive::DoRunScript(script, std::chrono::seconds(20), pkexec);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 7);
  EXPECT_EQ(r.output, fmt::format("args:{}|install|2\n", script.string()));

  fs::permissions(script, fs::perms(0757));
  const TScriptResult unsafe = TDrive::DoRunScript(script, std::chrono::seconds(20), pkexec);
  EXPECT_FALSE(unsafe.started);
  EXPECT_NE(unsafe.error.find("writable by others"), std::string::npos) << unsafe.error;

  fs::permissions(script, fs::perms(0755));
  std::ofstream(pkexec) << "#!/bin/sh\nsleep 30\n";
  const TScriptResult slow = TDrive::DoRunScript(script, std::chrono::seconds(1), pkexec);
  EXPECT_TRUE(slow.timedOut);
}

// The shipped rule: every rule that grants something names the adapter alone (the
// vendor and product ids and the maker word), none changes a group or a mode (the tty
// keeps dialout), and the name sorts before 73-seat-late.rules, where uaccess applies.
TEST(Drive, TheUdevRuleMatchesTheAdapterOnly) {
  const fs::path file = fs::path(QUERN_TEST_DATA) / ".." / ".." / "packaging" / kUdevRuleName;
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  std::vector<std::string> rules;
  std::string rule;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const bool more = line.back() == '\\';
    rule += more ? line.substr(0, line.size() - 1) : line;
    if (more) continue;
    rules.push_back(rule);
    rule.clear();
  }
  int granting = 0;
  for (const std::string& r : rules) {
    if (r.starts_with("ACTION==") || r.starts_with("LABEL=")) continue;
    ++granting;
    for (const char* key : {"\"0403\"", "\"6001\"", "{product}==\"*VEXOR*\""})
      EXPECT_NE(r.find(key), std::string::npos) << key << " missing in " << r;
    for (const char* key : {"GROUP=", "MODE=", "OWNER="}) EXPECT_EQ(r.find(key), std::string::npos) << r;
  }
  EXPECT_EQ(granting, 3);
  const int order = std::stoi(std::string(kUdevRuleName).substr(0, 2));
  EXPECT_TRUE(order >= 60 && order <= 70) << kUdevRuleName;
}

// pkexec's own exit codes say why nothing ran: 126 a dismissed dialog, 127 no
// authorisation (typically no authentication agent).
TEST(Drive, ScriptOutcomeNamesWhatPkexecSaid) {
  struct Case {
    int status;
    const char* words;
  };
  for (const Case c : {Case{0, "finished"}, Case{126, "dismissed"}, Case{127, "no authentication agent"},
                       Case{3, "exit status 3"}}) {
    TScriptResult r;
    r.started = true;
    r.exitStatus = c.status;
    EXPECT_NE(ScriptOutcome(r).find(c.words), std::string::npos) << c.status << ": " << ScriptOutcome(r);
  }
}

}  // namespace
}  // namespace quern
