// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TDrive: in which of six states the adapter's USB set-up is, asked of sysfs and the udev
// database instead of a device manager: is an FTDI 0403:6001 device plugged in, which
// driver holds it, may this user open its device node, is the udev rule installed, does
// ModemManager leave it alone. The repair is one root-owned script that installs the
// udev rule, run through pkexec with an argument list.
//
// Every path is taken below a root folder ("/" on a real system), so tests run the same
// code against a fake tree.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

enum class TFTState { Error, Nod_NeverPlugged, Nod_Unplugged, Nod_Plugged, Unplugged, Plugged };

std::string FTStateToString(TFTState state);

inline constexpr const char* kUdevRuleName = "60-quern-jxa.rules";

// One FTDI 0403:6001 device as the system sees it.
struct TUsbAdapter {
  std::filesystem::path sysPath;  // below the root, e.g. /sys/bus/usb/devices/1-2
  int bus = 0, address = 0;
  std::string serial, product;
  std::string driver;   // bound to its interface: "ftdi_sio", "usbfs" (a program has it), "" none
  std::string tty;      // "ttyUSB0" while ftdi_sio is bound
  std::filesystem::path node;  // /dev/bus/usb/BBB/DDD (below the root)
  bool nodeExists = false;
  bool accessible = false;     // this user may open the node for reading and writing
  bool makerWord = false;      // "VEXOR" in the product text
  bool modemManagerIgnores = false;  // ID_MM_DEVICE_IGNORE=1 in the udev database
  TFTState state = TFTState::Error;
};

// A folder of a USB device whose attributes could not be read.
struct TUnreadable {
  std::filesystem::path path;  // below the root
  std::string error;
};

// Attributes are read up to one page.
inline constexpr std::size_t kAttributeLimit = 4096;
// The first line of an attribute's contents, without its end.
std::string AttributeText(std::string_view raw);
// A text as one field of a ";"-separated line: "\", ";" and control characters escaped
// ("\\", "\;", "\n", "\r", "\xHH").
std::string FieldText(std::string_view text);

// The result of running the repair script.
struct TScriptResult {
  bool started = false;
  bool timedOut = false;
  int exitStatus = -1;  // the script's, or pkexec's: 126 dialog dismissed, 127 no authorisation (no agent)
  std::string output;   // its standard output and error
  std::string error;    // why it did not start
};

// What the run came to, in words.
std::string ScriptOutcome(const TScriptResult& result);

// Where the installed repair script is (libexec/quern/quern-udev-setup of the install prefix).
std::filesystem::path RepairScriptPath();
inline constexpr std::chrono::seconds kRepairLimit{180};

class TDrive {
 public:
  using AccessCheck = std::function<bool(const std::filesystem::path&)>;

  // `accessible` tells whether this user may open a device node (default: access(2)).
  explicit TDrive(std::filesystem::path root = "/", AccessCheck accessible = {});

  // `unreadable`, when given, receives the device folders that could not be read.
  std::vector<TUsbAdapter> Adapters(std::vector<TUnreadable>* unreadable = nullptr) const;
  bool SysfsReadable() const;
  bool RuleInstalled() const;
  bool ModemManagerRunning() const;
  // brltty claims FT232R devices on some Ubuntu releases.
  bool BrlttyRunning() const;

  // The state of the first usable adapter, else of the last one found; without one,
  // whether the rule is there.
  TFTState GetFTState() const;
  TFTState StateOf(const TUsbAdapter& adapter) const;
  // What the user can do about a state, or about one adapter; empty when nothing.
  std::string Advice(TFTState state) const;
  std::string Advice(const TUsbAdapter& adapter) const;
  // Only states the repair script can mend call for it.
  static bool NeedsRepair(TFTState state);

  // Runs `pkexec SCRIPT install` (argument list, no shell), waits at most `limit`.
  // Refused unless the script is owned by root and writable by no one else.
  static TScriptResult DoRunScript(const std::filesystem::path& script, std::chrono::seconds limit,
                                   const std::filesystem::path& pkexec = "/usr/bin/pkexec");

 private:
  std::filesystem::path Below(const std::filesystem::path& absolute) const;
  bool Running(std::string_view program) const;

  std::filesystem::path root_;
  AccessCheck accessible_;
};

}  // namespace quern
