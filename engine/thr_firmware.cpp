// The reading loop's calls into the firmware checks.
#include "engine/firmware_update.h"
#include "engine/thr.h"

namespace quern {

TFirmwareState Thr::DoCheckJxaFirmware(bool force) { return CheckJXAFirmware(*this, force); }

TFirmwareState Thr::DoCheckKvrFirmware(const std::filesystem::path& file, std::string_view header) {
  return CheckAndFlashKvr(*this, header, true, file.string());
}

}  // namespace quern
