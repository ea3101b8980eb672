// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/adapter_firmware_flash.h"

#include <cmath>
#include <optional>
#include <random>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "link/d2xx_api.h"

namespace quern {
namespace {

using std::chrono::milliseconds;

// One loader packet: true when exactly one reply byte came; its value is not examined.
bool SendCode(TVirt& virt, const TLoaderPacket& packet) {
  std::copy(packet.begin(), packet.end(), virt.Buffer().begin());
  virt.WriteBuf(static_cast<int>(packet.size()));
  if (!virt.WaitForBytes(1, TVirt::kRstTimeOut)) return false;
  return virt.ReadChar().has_value();
}

// Records of (hw, fw) that carry an address, i.e. words that will be sent.
std::int32_t SendableRecords(std::string_view stream, std::uint8_t hw, std::uint8_t fw) {
  std::int32_t n = 0;
  for (std::size_t pos = 0; pos + kAdapterFwRecordSize <= stream.size(); pos += kAdapterFwRecordSize) {
    const TDecodedFwRecord d = DecodeAdapterFwRecord(stream.substr(pos, 16));
    if (d.error != TFwRecordError::ok) break;
    if (d.record.hw == hw && d.record.fw == fw && d.record.address != 0) ++n;
  }
  return n;
}

// Reset pulse into the loader: drop RTS and DTR, raise them again, purge.
bool PulseLines(TVirt& virt) {
  TPort& port = virt.Port();
  const PortHandle h = virt.Handle();
  if (port.ClrRts(h) != kPortOk || port.ClrDtr(h) != kPortOk) return false;
  port.Pause(milliseconds{2});
  if (port.SetRts(h) != kPortOk) {
    virt.Loguj("FT_SetRTS");
    return false;
  }
  if (port.SetDtr(h) != kPortOk) {
    virt.Loguj("FT_SetDTR");
    return false;
  }
  port.Pause(milliseconds{2});
  return port.Purge(h, FT_PURGE_RX | FT_PURGE_TX) == kPortOk;
}

}  // namespace

bool FlashFirmware(TVirt& virt, std::string_view recordStream, std::uint8_t hw,
                   std::int32_t count, std::uint8_t fw, std::vector<std::string>* tupoFirmware) {
  if (tupoFirmware) tupoFirmware->clear();
  auto bar = [&](std::int32_t v) {
    if (virt.OnBar) virt.OnBar(v);
  };
  bar(-100);
  std::mt19937 random{std::random_device{}()};
  std::int32_t k = 0;
  std::int32_t sent = 0;
  for (std::size_t pos = 0; pos + kAdapterFwRecordSize <= recordStream.size(); pos += kAdapterFwRecordSize) {
    if (virt.Terminated) {
      virt.Loguj("Adapter flash stopped");
      bar(-1);
      return false;
    }
    const TDecodedFwRecord d = DecodeAdapterFwRecord(recordStream.substr(pos, 16));
    if (d.error != TFwRecordError::ok) {
      virt.Loguj(d.error == TFwRecordError::notHex ? "Crypt error" : "CRC8 firmware error");
      return false;
    }
    const TAdapterFwRecord& r = d.record;
    if (r.hw != hw || r.fw != fw) continue;
    ++k;
    if (r.address == 0) continue;
    if (count > 0) bar(static_cast<std::int32_t>(std::lrint(100.0 * k / count)));
    if (virt.OnHeart) virt.OnHeart();
    const TLoaderPacket packet =
        AdapterLoaderPacket(hw, r.address, r.word, static_cast<std::uint8_t>(random() & 0xFF));
    bool replied = false;
    for (int attempt = 0; attempt < kLoaderPacketAttempts && !replied; ++attempt) {
      if (tupoFirmware) tupoFirmware->push_back(fmt::format("{:02X}", fmt::join(packet, "")));
      replied = SendCode(virt, packet);
      if (!replied) virt.Loguj("SendCode error");
    }
    if (!replied) {
      // A word the loader never confirmed leaves a hole in the image: stop here rather
      // than let the adapter run it.
      virt.Loguj(fmt::format("Adapter flash failed at address ${:04X}", r.address));
      bar(-1);
      return false;
    }
    ++sent;
  }
  bar(-1);
  if (sent == 0) virt.Loguj("The firmware image holds no word to send");
  return sent > 0;
}

bool FirmwareExists(TVirt& virt, const std::filesystem::path& file, std::uint8_t hw, bool flash,
                    std::uint8_t fw, std::string_view passphrase,
                    std::vector<std::string>* tupoFirmware) {
  virt.Terminated = false;
  const std::optional<std::string> plain = ReadAdapterFirmwareFile(file, passphrase);
  if (!plain) {
    virt.Loguj(fmt::format("Adapter firmware file {} cannot be read", file.string()));
    return false;
  }
  const TAdapterFwAnalysis analysis = AnalyzeAdapterFwStream(*plain, hw, fw, [&](const std::string& m) { virt.Loguj(m); });
  // A damaged file (or a wrong pass phrase) is refused before the adapter is put into its
  // loader, so no half image is ever sent.
  if (!analysis.ok()) return false;
  if (analysis.count == 0 || SendableRecords(*plain, hw, fw) == 0) {
    virt.Loguj(fmt::format("No firmware HW=${:02X}, FW=${:02X} in {}", hw, fw, file.string()));
    return false;
  }
  if (const std::string gap = AdapterImageGap(*plain, hw, fw); !gap.empty()) {
    virt.Loguj(fmt::format("Adapter firmware ${:02X}.${:02X} in {} is not whole: {}", hw, fw, file.string(), gap));
    return false;
  }
  if (!flash) return true;

  if (virt.OnBar) virt.OnBar(-analysis.count);
  if (!PulseLines(virt)) return false;

  virt.Exchange("$01;$FA", 1);  // its status byte does not matter: the loader answers or not
  TPort& port = virt.Port();
  if (port.ClrRts(virt.Handle()) != kPortOk) {
    virt.Loguj("FT_ClrRTS");
    return false;
  }
  std::uint32_t modem = 0;
  if (port.GetModemStatus(virt.Handle(), modem) != kPortOk) return false;

  if (!FlashFirmware(virt, *plain, hw, analysis.count, fw, tupoFirmware)) return false;

  // The adapter restarts with the new firmware.
  if (!virt.CloseCommunication()) return false;
  if (!virt.StartCommunication()) return false;
  virt.CisloAdapteru();

  const std::string stamp = fmt::format("$03;$60;$00;${:02X}", fw);
  return virt.Exchange(stamp, 1) && virt.Buffer()[0] == 0;
}

}  // namespace quern
