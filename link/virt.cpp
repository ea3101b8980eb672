// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/virt.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "link/d2xx_api.h"
#include "link/one_wire.h"
#include "link/packet_text.h"
#include "link/trace_port.h"

namespace quern {
namespace {

using std::chrono::milliseconds;

// The characters of a reply from position 0 up to the first CR or 0x7F, within the bytes
// that were stored.
std::string ReplyToText(const TReplyBuf& buf, int count) {
  const int limit = std::clamp(count, 0, kReplyBufSize);
  std::string text;
  for (int i = 0; i < limit; ++i) {
    const std::uint8_t b = buf[i];
    if (b == 0x0D || b == 0x7F) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

std::string BufferText(const char* data, std::size_t size) {
  std::string text(data, strnlen(data, size));
  if (const auto cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
  return text;
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

TVirt::TVirt(std::unique_ptr<TPort> port, std::filesystem::path programFolder)
    : port_(std::move(port)), fDlfName(std::move(programFolder)), replyBuf_(std::make_unique<TReplyBuf>()) {}

TVirt::~TVirt() {
  // Every way out closes an open port in order (lines dropped, then the handle) before
  // the port, and with it the driver library, goes.
  if (FPortHandle == kClosedPort || FPortHandle == kNoAdapterPort) return;
  try {
    OnMsg = nullptr;
    OnMsgZal = nullptr;
    CloseCommunication();
  } catch (...) {
  }
}

void TVirt::TraceInto(const std::filesystem::path& file) {
  port_ = std::make_unique<TTracePort>(std::move(port_), file);
}

void TVirt::SetOnMsg(TOnMsg handler) {
  OnMsg = handler;
  OnMsgZal = std::move(handler);
}

void TVirt::Loguj(const std::string& message) {
  if (OnMsg) OnMsg(message);
}

void TVirt::PortMessage(const std::string& message) {
  if (OnMsgZal) OnMsgZal(message);
}

void TVirt::DeviceListed(const std::string& serial, const std::string& descriptor) {
  fSerial = serial;
  fDescriptor = descriptor;
}

void TVirt::LogTraffic(const char* direction, const std::uint8_t* data, std::size_t count) {
  if (!TrafficLog || count == 0) return;
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) fmt::format_to(std::back_inserter(hex), "{}{:02X}", i ? " " : "", data[i]);
  TrafficLog->debug("{} {}", direction, hex);
}

// --- Port primitives ---

std::uint32_t TVirt::GetInCount() {
  std::uint32_t count = 0;
  if (port_->GetQueueStatus(FPortHandle, count) != kPortOk) return 0;
  return count;
}

// Replies normally begin within a few milliseconds: the first 20 ms of a wait look every
// quarter millisecond, a longer silence is looked at less often (an eighth of the time
// waited so far, at most 8 ms), so a wait for a reply that never comes costs little CPU.
std::chrono::microseconds TVirt::WaitStep(Clock::duration waited) {
  using std::chrono::microseconds;
  if (waited < milliseconds{20}) return microseconds{250};
  return std::min(std::chrono::duration_cast<microseconds>(waited) / 8, microseconds{8000});
}

bool TVirt::WaitUntil(Clock::time_point deadline, std::uint32_t bytes, bool stopOnTerminate) {
  // Bytes usually wait already: the clock is read only when they do not.
  if (GetInCount() >= bytes) return true;
  const auto start = port_->Now();
  for (;;) {
    if (GetInCount() >= bytes) return true;
    if (stopOnTerminate && Terminated) return false;
    const auto now = port_->Now();
    if (now > deadline) return false;
    const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now) +
                           std::chrono::microseconds{1};
    port_->WaitReadable(FPortHandle, std::min(remaining, WaitStep(now - start)));
  }
}

bool TVirt::WaitForBytes(std::uint32_t bytes, milliseconds limit) {
  return WaitUntil(port_->Now() + limit, bytes, false);
}

bool TVirt::WriteBuf(int count) {
  count = std::clamp(count, 0, kBufSize);
  if (count == 0) return true;
  const auto deadline = port_->Now() + kRstTimeOut;
  std::uint32_t written = 0;
  for (;;) {
    written = 0;
    const PortStatus status = port_->WritePort(FPortHandle, fBuf.data(), static_cast<std::uint32_t>(count), written);
    if ((status == kPortOk && written >= 1) || port_->Now() > deadline) break;
    port_->Pause(std::chrono::microseconds{250});
  }
  LogTraffic("tx", fBuf.data(), std::min<std::size_t>(written, static_cast<std::size_t>(count)));
  if (written != static_cast<std::uint32_t>(count))
    throw ELinkError(fmt::format("Length of the written buffer {} using FT_WRITE <> (length(fBuf)={}", written, count));
  return true;
}

std::optional<std::uint8_t> TVirt::ReadChar() {
  // The limit runs from the first read that found nothing, so a waiting byte costs no
  // clock read.
  std::optional<Clock::time_point> deadline;
  for (;;) {
    std::uint8_t b = 0;
    std::uint32_t read = 0;
    const PortStatus status = port_->ReadPort(FPortHandle, &b, 1, read);
    if (status != kPortOk || read > 1)
      throw ELinkError(fmt::format("Pri vycitani char, vycteno {} bytu ({})", read, status == kPortOk ? "True" : "False"));
    if (read == 1) {
      LogTraffic("rx", &b, 1);
      return b;
    }
    const auto now = port_->Now();
    if (!deadline) deadline = now + kRstTimeOut;
    else if (now > *deadline) return std::nullopt;
    port_->WaitReadable(FPortHandle, std::chrono::duration_cast<std::chrono::microseconds>(*deadline - now) +
                                         std::chrono::microseconds{1});
  }
}

bool TVirt::ReadData(int size) {
  size = std::clamp(size, 0, kBufSize - 1);
  fBuf2.fill(0);
  std::uint32_t read = 0;
  PortStatus status = kPortOk;
  if (size > 0) status = port_->ReadPort(FPortHandle, fBuf2.data(), static_cast<std::uint32_t>(size), read);
  read = std::min<std::uint32_t>(read, static_cast<std::uint32_t>(size));
  LogTraffic("rx", fBuf2.data(), read);
  std::copy(fBuf2.begin(), fBuf2.begin() + (kBufSize - 2), fBuf.begin() + 1);
  return status == kPortOk && read == static_cast<std::uint32_t>(size);
}

// --- Exchanges ---

std::optional<int> TVirt::BuildIntoBuf(std::string_view packetText) {
  const TPacket packet = BuildPacket(packetText);
  if (!packet.ok) {
    // The tokens go to err.txt for diagnosis; a packet that cannot be built is never sent.
    if (!fDlfName.empty()) {
      std::ofstream err(fDlfName / "err.txt", std::ios::binary | std::ios::trunc);
      for (const std::string& token : packet.tokens) err << token << "\r\n";
    }
    Loguj(fmt::format("Packet text cannot be sent: {}", packetText));
    return std::nullopt;
  }
  std::copy_n(packet.bytes.begin(), packet.count, fBuf.begin());
  return packet.count;
}

bool TVirt::PurgeAndSend(std::string_view packetText) {
  // A purge empties what an exchange left behind. After one that read its whole reply
  // and left nothing queued there is nothing to empty (bytes the adapter sent later would
  // arrive after a purge too), so only the port's health is asked: through a USB chip a
  // purge is a control request, a 1 ms frame or more, and every logger command is three
  // exchanges.
  std::uint32_t queued = 0;
  const bool clean = drained_ && port_->GetQueueStatus(FPortHandle, queued) == kPortOk && queued == 0;
  drained_ = false;
  if (!clean && port_->Purge(FPortHandle, FT_PURGE_RX | FT_PURGE_TX) != kPortOk) {
    fBuf[0] = kStatusNoReply;
    return false;
  }
  fBuf.fill(0);
  const std::optional<int> count = BuildIntoBuf(packetText);
  if (!count) {
    fBuf[0] = kStatusNoReply;
    return false;
  }
  WriteBuf(*count);
  if (!WaitForBytes(1, kRstTimeOut)) {
    fBuf[0] = kStatusNoReply;
    return false;
  }
  return true;
}

bool TVirt::Exchange(std::string_view packetText, int replyLength) {
  statusReceived_ = false;
  if (!PurgeAndSend(packetText)) return false;
  const std::uint32_t queued = GetInCount();
  const std::optional<std::uint8_t> status = ReadChar();
  statusReceived_ = status.has_value();
  fBuf[0] = status.value_or(kStatusNoReply);
  bool ok = status.has_value() && fBuf[0] != kStatusNoReply;
  const auto length = static_cast<std::uint32_t>(std::max(replyLength, 1));
  if (queued < length) WaitForBytes(length - 1, kRstTimeOut);
  if (GetInCount() >= length - 1) {
    const bool whole = ReadData(static_cast<int>(length) - 1);
    drained_ = whole && status.has_value() && GetInCount() == 0;
    return whole && ok;
  }
  fBuf[0] = kStatusShort;
  return false;
}

bool TVirt::SendCommand(std::string_view packetText) { return PurgeAndSend(packetText); }

std::int32_t TVirt::ReadAvailable(std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  std::size_t stored = 0;
  // Stops when the buffer is full: a stream that never pauses cannot keep it reading.
  while (stored < out.size() && GetInCount() > 0) {
    if (Terminated) return 0;
    const std::optional<std::uint8_t> b = ReadChar();
    if (!b) break;
    out[stored++] = *b;
    if (OnByte) OnByte(*b);
  }
  if (OnEndByte) OnEndByte(1);
  return static_cast<std::int32_t>(stored);
}

// --- Link ---

bool TVirt::StartCommunication() {
  drained_ = false;
  return port_->StartCommunication(FPortHandle, *this);
}

bool TVirt::CloseCommunication() {
  drained_ = false;
  port_->ClrRts(FPortHandle);
  port_->ClrDtr(FPortHandle);
  port_->Pause(milliseconds{2});
  const PortStatus status = port_->ClosePort(FPortHandle);
  FPortHandle = kClosedPort;
  return status == kPortOk;
}

bool TVirt::RestartAdapteru() {
  CloseCommunication();
  port_->Pause(milliseconds{5});
  StartCommunication();
  return !CisloAdapteru().empty();
}

std::int32_t TVirt::HubCount() {
  std::uint32_t count = 0;
  if (port_->ListDevices(count) != kPortOk) return 0;
  if (FPortHandle == kNoAdapterPort) {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::array<char, 50> serial{};
      std::array<char, 50> descriptor{};
      port_->ListDeviceByIndex(i, serial, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
      port_->ListDeviceByIndex(i, descriptor, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
      fSerial = BufferText(serial.data(), serial.size());
      fDescriptor = BufferText(descriptor.data(), descriptor.size());
      PortMessage(fmt::format("Serial={}, Descriptor={}", fSerial, fDescriptor));
    }
  }
  return static_cast<std::int32_t>(std::min<std::uint32_t>(count, 0x7FFFFFFF));
}

// --- Adapter commands ---

std::string TVirt::CisloAdapteru() {
  fBuf[0] = kStatusNoReply;
  if (!Exchange("$01;$F0", 5) || fBuf[0] != 0) return {};
  fID = ShortID{0, 0, 0, fBuf[1], fBuf[2], fBuf[3], fBuf[4], 0};
  fID[7] = OneWireIdCrc(fID);
  fCisloAdapteru = OneWireIdText(fID);
  return fCisloAdapteru;
}

bool TVirt::AdapterPresent() {
  const std::int32_t devices = HubCount();
  if (devices >= 1 && !CisloAdapteru().empty()) return true;
  fCisloAdapteru.clear();
  const bool restarted = RestartAdapteru();
  if (fCisloAdapteru.empty()) return false;
  if (OnRestartAdapter) OnRestartAdapter(fCisloAdapteru);
  return restarted;
}

bool TVirt::ReadHwFw(std::uint8_t& hw, std::uint8_t& fw) {
  const bool ok = Exchange("$01;$F1", 3);
  hw = fBuf[1];
  fw = fBuf[2];
  return ok && fBuf[0] == 0;
}

bool TVirt::PlatformTouch(std::uint8_t& plat) {
  const bool ok = Exchange("1;$C0", 1);
  plat = fBuf[0];
  if (plat != 0) return ok;
  // A status of 0 carries 8 more bytes.
  drained_ = false;
  if (!WaitForBytes(8, milliseconds{50}) && GetInCount() == 0) return false;
  const bool whole = ReadData(8);
  drained_ = whole && GetInCount() == 0;
  return whole;
}

// --- Logger commands ---

std::uint8_t TVirt::ReadTextData(TReplyBuf& buf, int& count, std::optional<Clock::time_point> limit) {
  // Each part has its second, but no part may carry the exchange past the command's limit
  // (a continuation started late would otherwise add a whole second).
  auto deadline = port_->Now() + kReplyPartLimit;
  if (limit) deadline = std::min(deadline, *limit);
  const auto next = [&]() -> std::optional<std::uint8_t> {
    while (WaitUntil(deadline, 1, true)) {
      if (const auto b = ReadChar()) return b;
    }
    return std::nullopt;
  };
  const auto finish = [&](std::uint8_t result) {
    if (OnEndByte) OnEndByte(1);
    return result;
  };
  const auto store = [&](std::uint8_t b) {
    buf[count++] = b;
    if (OnByte) OnByte(b);
  };

  for (;;) {
    // Lead byte. Bytes that are not a lead byte are dropped; they do not restart the clock.
    buf.fill(0);
    count = 1;
    std::uint8_t lead = 0;
    for (;;) {
      const auto b = next();
      if (!b) return kReplyNone;
      lead = *b;
      if (lead == 0xFE || lead == 0x7F || lead == 0x40 || lead == 0x7E || lead == 0x30) break;
    }
    buf[0] = lead;
    if (lead == 0xFE) return finish(kReplyTimeOut);

    if (lead == 0x40) {
      while (const auto b = next()) {
        if (count > kMaxTextBody) {
          // Bytes lost on the way (its CR among them) run a reply into what follows: it is
          // malformed, and the caller asks for it again.
          PortMessage(fmt::format("Logger reply longer than {} bytes: bytes were lost, it is read again", kMaxTextBody));
          return finish(kReplyNone);
        }
        store(*b);
        if (*b == 0x0D || *b == 0x7F) break;
      }
    } else if (lead == 0x7E) {
      for (int i = 0; i < 7; ++i) {
        const auto b = next();
        if (!b) break;
        store(static_cast<std::uint8_t>(kHex[*b >> 4]));
        store(static_cast<std::uint8_t>(kHex[*b & 0x0F]));
      }
    } else if (lead == 0x30) {
      // A raw block: all of it within its own second, laid out as hexadecimal text; its
      // last byte says how the reply goes on.
      if (!WaitUntil(port_->Now() + kReplyPartLimit, kBlockBytes, true)) return finish(kReplyTimeOut);
      std::vector<std::uint8_t> block(kBlockBytes);
      std::uint32_t read = 0;
      if (port_->ReadPort(FPortHandle, block.data(), kBlockBytes, read) != kPortOk || read != kBlockBytes)
        return finish(kReplyNone);
      LogTraffic("rx", block.data(), read);
      for (int i = 0; i + 1 < kBlockBytes; ++i) {
        store(static_cast<std::uint8_t>(kHex[block[i] >> 4]));
        store(static_cast<std::uint8_t>(kHex[block[i] & 0x0F]));
      }
      switch (block.back()) {
        case '|': return finish(0x7F);
        case 0x0D:
          drained_ = GetInCount() == 0;
          return finish(0);
        default: return finish(kReplyNone);
      }
    }

    // Trailer.
    for (;;) {
      const auto b = next();
      if (!b) return kReplyNone;
      switch (*b) {
        case 0x00:
        case kFinalTrailer:
        case 0x1B:
          drained_ = GetInCount() == 0;
          return finish(*b);
        case 0x7F:
        case 0x7E:
          store(0x7F);
          return finish(*b);
        case 0x01:
        case '!':
          break;
        default:
          continue;
      }
      break;  // the adapter repeats the reply: read it afresh
    }
    deadline = port_->Now() + kReplyPartLimit;
    if (limit) deadline = std::min(deadline, *limit);
  }
}

std::uint8_t TVirt::TuxCommand(std::string_view order, TReplyBuf& buf, int& count,
                               std::optional<Clock::time_point> limit, bool& replied) {
  Terminated = false;
  replied = SendCommand(order);
  if (!replied) return 0;
  return ReadTextData(buf, count, limit);
}

std::uint8_t TVirt::tuxCommand(std::string_view order, TReplyBuf& buf, int& count) {
  bool replied = false;
  // Repeated replies may not keep it reading past a command's time.
  return TuxCommand(order, buf, count, port_->Now() + kCommandLimit, replied);
}

rTux TVirt::pigCommand(std::string_view order, std::string& reply) {
  TReplyBuf& buf = *replyBuf_;
  fTuxState = rTux::xPesCip;
  reply.clear();
  int count = 0;
  const auto start = port_->Now();
  fLastTickCount = start;
  const auto limit = start + kCommandLimit;
  fBuf.fill(0);
  std::uint8_t r = 0;

  const auto ended = [this] {
    switch (fTuxState) {
      case rTux::xFinal:
      case rTux::xTerminated:
      case rTux::xTimeOut:
      case rTux::xJXABug:
      case rTux::xNoAdapter:
      case rTux::xErrorRespond:
        return true;
      default:
        return false;
    }
  };

  for (;;) {
    switch (fTuxState) {
      case rTux::xStart:
        if (RestartAdapteru()) {
          fTuxState = rTux::xUx;
          reply.clear();
          return fTuxState;  // the caller repeats the command
        }
        if (!AdapterPresent()) fTuxState = rTux::xNoAdapter;
        break;
      case rTux::xPesCip: {
        std::uint8_t plat = 0;
        if (!AdapterPresent()) {
          fTuxState = rTux::xNoAdapter;
        } else if (PlatformTouch(plat) || (plat == 0xFF && statusReceived_)) {
          // A status of 0xFF fails the exchange like a missing reply, but when the
          // adapter really sent it, it asks for a restart.
          reply.clear();
          if (plat == 0x55) fTuxState = rTux::xUx;
          else if (plat == 0xFF) fTuxState = rTux::xStart;
          else if (plat == 0xFE) fTuxState = rTux::xTimeOut;
        }
        break;
      }
      case rTux::xUx: {
        bool replied = false;
        r = TuxCommand(order, buf, count, limit, replied);
        // No reply byte at all: nothing was received, so nothing may be judged.
        fTuxState = replied ? rTux::xSetState : rTux::xTimeOut;
        break;
      }
      case rTux::xRepeat:
        r = ReadTextData(buf, count, limit);
        fTuxState = rTux::xSetState;
        break;
      case rTux::xSetState:
        if (r == kReplyTimeOut) {
          fTuxState = rTux::xTimeOut;
        } else if (r == 0x7F || r == 0x7E) {
          reply += ReplyToText(buf, count);
          if (count < 2) fTuxState = rTux::xTimeOut;
          else if (buf[count - 2] == 0x7F && buf[count - 1] == 0x7F) fTuxState = rTux::xJXABug;
          else fTuxState = rTux::xRepeat;
        } else if (r == kReplyNone) {
          fTuxState = rTux::xErrorRespond;
        } else if (r == 0x01 || r == '!') {
          fTuxState = rTux::xUx;
        } else if (r == 0x00 || r == kFinalTrailer) {
          reply += ReplyToText(buf, count);
          fTuxState = (count >= 1 && buf[count - 1] == 0x7F) ? rTux::xJXABug : rTux::xFinal;
        } else {
          // ESC: judging it again can never change it; the exchange ends unfinished.
          return fTuxState;
        }
        break;
      default:
        fTuxState = rTux::xErrorRespond;
        break;
    }
    if (ended() || Terminated || port_->Now() - start > kCommandLimit) break;
  }

  if (fTuxState == rTux::xTimeOut) {
    buf.fill(0);
    buf[0] = 0xFE;
    count = 1;
    if (OnByte) {
      OnByte(buf[0]);
      OnByte(0);
    }
  }
  return fTuxState;
}

std::int32_t TVirt::WWData(std::string_view order, std::span<std::uint8_t> out) {
  Terminated = false;
  return SendAndCollect(order, out);
}

std::int32_t TVirt::SendAndCollect(std::string_view order, std::span<std::uint8_t> out) {
  fBuf.fill(0);
  if (!SendCommand(order)) return 0;
  return ReadAvailable(out);
}

bool TVirt::FlashTux(const std::filesystem::path& fileName, rTux& /*state*/) { return FlashTux(fileName); }

bool TVirt::FlashTux(const std::filesystem::path& fileName) {
  Terminated = false;
  fLeftInLoader = false;
  fTuxState = rTux::xStart;
  std::vector<std::string> lines;
  {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
      Loguj(fmt::format("Cannot read the firmware file {}", fileName.string()));
      return false;
    }
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  }
  const auto total = static_cast<std::int32_t>(lines.size());
  if (OnBar) OnBar(-total);

  std::vector<std::uint8_t> answer(kBlockBytes);
  std::size_t i = 0;
  int refused = 0;  // sends of line i that the loader did not take
  bool failed = false;
  while (i < lines.size() && !Terminated && !failed) {
    switch (fTuxState) {
      case rTux::xStart:
        if (RestartAdapteru()) fTuxState = rTux::xPesCip;
        else if (!AdapterPresent()) failed = true;
        break;
      case rTux::xPesCip: {
        std::uint8_t plat = 0;
        if (PlatformTouch(plat) && plat == 0x55) fTuxState = rTux::xUx;
        else port_->Pause(kTouchPause);  // an empty platform: wait for the logger, not spin
        break;
      }
      default: {
        const std::string line = Trim(lines[i]);
        if (line.empty()) {
          ++i;
          break;
        }
        const std::string packet = LoggerCommandPacket(line);
        if (!BuildPacket(packet).ok) {
          // Sending it again could never succeed.
          Loguj(fmt::format("Firmware line {} is too long to send", i + 1));
          failed = true;
          break;
        }
        const std::int32_t got = SendAndCollect(packet, answer);
        if (Terminated) break;
        if (got > 0 && (answer[0] == 0xFE || answer[0] == 0x01)) {
          fTuxState = rTux::xPesCip;  // the logger was lost: find it, then the same line again
        } else if (got > 0 && answer[0] == 0x7F) {
          if (OnBar) OnBar(static_cast<std::int32_t>(i));
          ++i;
          refused = 0;
        } else if (++refused >= kFirmwareLineAttempts) {
          Loguj(fmt::format("Firmware line {} was not accepted after {} attempts: the logger is left in its "
                            "loader and must be flashed again",
                            i + 1, refused));
          failed = true;
        }
        break;
      }
    }
    if (OnHeart) OnHeart();
  }
  if (Terminated && i < lines.size()) {
    Loguj(i == 0 ? std::string("Firmware transfer stopped before its first line")
                 : fmt::format("Firmware transfer stopped at line {} of {}: the logger is left in its loader and "
                               "must be flashed again",
                               i + 1, lines.size()));
  }
  const bool done = i >= lines.size() && !failed;
  fLeftInLoader = !done && i > 0;
  if (done && OnBar) OnBar(total);
  if (OnBar) OnBar(-1);
  return done;
}

}  // namespace quern
