// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeping firmware current: the version rule for logger firmware files, the check and
// flash of a logger, the check and flash of the JXA adapter (one flash at a time in the
// whole program), the download of NB-IoT logger firmware from the update server, and
// the restart command that ends a production reflash.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/thr_context.h"
#include "model/firmware.h"
#include "model/firmware_state.h"

namespace quern {

// The path of the update server under which NB-IoT logger firmware lies.
inline constexpr std::string_view kKvr97FirmwarePath = "/quern/kvr97/";
// The line that ends a logger firmware file and restarts the logger.
inline constexpr std::string_view kRestartLinePrefix = "%!TUP*";
// Downloaded firmware files larger than this are refused.
inline constexpr std::size_t kMaxFirmwareFileBytes = 4 * 1024 * 1024;

// True when a logger running `logger` should take the file's version `file`: never an
// older firmware or an equal or lower sub-version; ten or more sub-versions ahead, or a
// sub-version that is a multiple of ten.
bool FirmwareIsNewer(const RFirmware& file, const RFirmware& logger);
// Whether a check flashes the file into the logger: the version rule, where `force` (the
// ForceKVRFw of the "Flash KVR" button and the settings) also takes any higher
// sub-version of the same firmware; never with flashing switched off or a special build;
// a logger reporting 1.89 (a faulty build) takes any file.
bool LoggerTakesFile(const RFirmware& file, const RFirmware& logger, bool force, bool flashFirmware);

// The firmware file setting for a logger: KVR3 loggers (serial "93...") and, when F97 is
// on, NB-IoT loggers ("97...") have their own.
std::string FirmwareFileForSerial(const TThrSettings& settings, std::string_view serial);

// What the check of a logger firmware file found.
struct TFirmwareFileCheck {
  bool ok = false;
  std::string error;  // why it was refused
  RFirmware version;  // from its first line
};
// Where a logger firmware file is going: into a logger (the reading loop, flash-logger,
// the window's flash buttons), or from the update host into the firmware folder, where
// only released firmware comes (a special build is never installed automatically).
enum class TFirmwareUse : std::uint8_t { flash, download };
// The one check of a logger firmware file, on every path that installs or flashes one:
// its first line is a "TUP" version line that decodes to a version a logger can have
// (1.xx released, 9.xx a special build), every program line after it is an Intel HEX
// record with a valid check sum, its last line is the restart line, at least one program
// line lies between them, and (when `hardware` is not 0) its hardware revision is the
// logger's.
TFirmwareFileCheck CheckFirmwareFileText(std::string_view text, std::uint8_t hardware = 0,
                                         TFirmwareUse use = TFirmwareUse::flash);
// Reads the file (a regular file of at most kMaxFirmwareFileBytes) and checks its text.
TFirmwareFileCheck CheckFirmwareFile(const std::filesystem::path& file, std::uint8_t hardware = 0,
                                     TFirmwareUse use = TFirmwareUse::flash);
// A plain file name: no folder parts, not "." or "..", no leading dot, no control bytes.
bool IsPlainFileName(std::string_view name);

// The one lock that keeps two adapter flashes from overlapping.
std::mutex& AdapterFlashLock();

// Installs the link's progress, message and heartbeat events for a transfer and puts
// the previous handlers back when it ends.
class TTransferEvents {
 public:
  explicit TTransferEvents(ThrContext& thr);
  ~TTransferEvents();
  TTransferEvents(const TTransferEvents&) = delete;
  TTransferEvents& operator=(const TTransferEvents&) = delete;

 private:
  TVirt& nip_;
  TOnBar bar_;
  TOnMsg msg_, msgZal_;
  TOnHeart heart_;
};

// Checks the logger (header reply) against the firmware file and flashes it when the
// rules and `allow` say so. A missing file raises std::runtime_error.
TFirmwareState CheckAndFlashKvr(ThrContext& thr, std::string_view headerReply, bool allow,
                                const std::string& file);
// Header twice, then CheckAndFlashKvr with KvrFirmware; true for fwActual or fwFlashedOK.
bool DoCheckKVRFirmware(ThrContext& thr);
// Flashes the file without a version check, after CheckFirmwareFile for the logger's
// `hardware` (0: not known); a relative name is taken in the program folder and must
// exist (else std::runtime_error).
bool FlashKVRFirmware(ThrContext& thr, const std::string& file, std::uint8_t hardware = 0);

// The adapter firmware file of the settings.
std::filesystem::path JxaFirmwareFile(ThrContext& thr);
// Highest adapter firmware version for `hardware` in the file; -1 when the file is
// missing or cannot be analysed (why goes to the log).
std::int32_t FindLastJXAFirmware(ThrContext& thr, const std::filesystem::path& file, std::uint8_t hardware,
                                 bool report = true);
// A file that cannot be analysed flashes nothing: fwActual, or fwFlashError when `force`
// asked for a flash.
TFirmwareState CheckJXAFirmware(ThrContext& thr, bool force);
// The same for a file and pass phrase of one's own.
std::int32_t NewestAdapterFirmware(const std::filesystem::path& file, std::string_view passphrase,
                                   std::uint8_t hardware, const TOnMsg& loguj = {});

// The version of the local KvrFirmware file.
void LocalFirmwareVersion(ThrContext& thr, RFirmware& out);

// Downloads the firmware file named by `file` from the update server into
// <home>/fw/<name>. Refused (false, local file unchanged) when the server has no such
// file or what came is not a usable firmware file. `localVersion`, when given,
// receives the version of the file that was replaced.
bool DownloadFirmware(ThrContext& thr, const std::string& file, RFirmware* localVersion = nullptr);

// Sends the last line of the KvrFirmware file; true when the reply holds "TUP".
bool ReflashCommand(ThrContext& thr);

}  // namespace quern
