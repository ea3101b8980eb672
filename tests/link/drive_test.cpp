// The driver state read from a fake sysfs / udev tree, and the repair script runner.
#include "link/drive.h"
#include "tests/link/fake_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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

}  // namespace
}  // namespace quern
