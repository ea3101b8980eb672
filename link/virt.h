// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TVirt: the protocol core of the JXA adapter link. It builds packets from packet text,
// carries adapter commands (adapter number, hardware/firmware, platform touch), runs the
// logger command exchange with its reply reader and transfers logger firmware, all over
// a port-operation table (TPort) that knows how bytes reach the adapter.
//
// Only one thread (the device thread) calls the operations; `Terminated` may be set from
// any thread and stops a running exchange within one wait step.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_types.h"
#include "link/port.h"

namespace spdlog {
class logger;
}

namespace quern {

// Block replies (lead byte "0") carry 13151 raw bytes, laid out as hexadecimal text, so
// the reply reader's buffer holds twice that plus the lead byte.
inline constexpr int kBlockBytes = 13151;
inline constexpr int kReplyBufSize = 2 * kBlockBytes + 2;
using TReplyBuf = std::array<std::uint8_t, kReplyBufSize>;

// The trailer of a logger reply's last part.
inline constexpr std::uint8_t kFinalTrailer = '.';
// Reply reader results besides the trailer byte.
inline constexpr std::uint8_t kReplyNone = 255;     // no reply (reader time-out, malformed)
inline constexpr std::uint8_t kReplyTimeOut = 254;  // lead byte 0xFE: the logger timed out
// Status byte of a fixed-length exchange.
inline constexpr std::uint8_t kStatusNoReply = 255;
inline constexpr std::uint8_t kStatusShort = 60;  // "<": reply too short
// Sends of one logger firmware line the loader may refuse (or leave unanswered) before
// the transfer is given up: a line it never takes would otherwise be sent for ever.
inline constexpr int kFirmwareLineAttempts = 3;

class TVirt : public TPortLog {
 public:
  // Time limits of the adapter and the logger.
  static constexpr std::chrono::milliseconds kRstTimeOut{200};      // one adapter reply
  static constexpr std::chrono::milliseconds kReplyPartLimit{1000};  // one logger reply part
  static constexpr std::chrono::milliseconds kCommandLimit{1200};    // one logger command
  static constexpr int kMaxTextBody = 253;
  // Between two looks for the logger while a firmware transfer waits for it.
  static constexpr std::chrono::milliseconds kTouchPause{100};

  // `programFolder` is where "err.txt" goes (packet texts that cannot be built).
  explicit TVirt(std::unique_ptr<TPort> port, std::filesystem::path programFolder = {});
  ~TVirt() override;
  TVirt(const TVirt&) = delete;
  TVirt& operator=(const TVirt&) = delete;

  // --- Events (a handler that is not set is skipped) ---
  TOnMsg OnMsg;             // Loguj messages
  TOnMsg OnMsgZal;          // diagnostic messages of the port layer
  TOnMsg OnRestartAdapter;  // adapter number, after the link restarted itself
  TOnBar OnBar;             // progress of FlashTux
  TOnHeart OnHeart;         // once per step of the long loops
  TOnByte OnByte;           // each byte the reply reader stores
  TOnByte OnEndByte;        // 1 when the reply reader finishes
  // Sets OnMsg and OnMsgZal to the same handler.
  void SetOnMsg(TOnMsg handler);

  // Stop request, read by every loop and wait.
  std::atomic<bool> Terminated{false};

  // Traffic (bytes written and read) goes here as hex when set.
  std::shared_ptr<spdlog::logger> TrafficLog;
  // From now on, everything that goes over the link is written into `file` with its
  // time (TTracePort), for a bug report. Throws std::runtime_error when it cannot be written.
  void TraceInto(const std::filesystem::path& file);

  // --- Link ---
  bool StartCommunication();
  // Drops RTS then DTR, waits 2 ms, closes the port. True when the close returned 0.
  bool CloseCommunication();
  // Close, pause 5 ms, start, adapter number; true when an adapter number came back.
  bool RestartAdapteru();
  // Number of adapter devices (0 when the query fails); after a start that matched no
  // adapter it also lists every device ("Serial=%s, Descriptor=%s" to OnMsgZal).
  std::int32_t HubCount();

  // --- Adapter commands ---
  // Adapter number "00-0000XXXXXXXX*CC", or empty when the adapter did not answer.
  std::string CisloAdapteru();
  // Device listing and adapter number; restarts the link once when they fail.
  bool AdapterPresent();
  bool ReadHwFw(std::uint8_t& hw, std::uint8_t& fw);
  // Plat: 0x55 a logger is on the platform, 0xFF restart the adapter, 0xFE platform time-out.
  bool PlatformTouch(std::uint8_t& plat);

  // --- Logger commands ---
  // One complete logger command exchange; `order` is a packet text (LoggerCommandPacket).
  rTux pigCommand(std::string_view order, std::string& reply);
  // Send a logger command and read its reply; 0 when no reply byte came (count 0).
  std::uint8_t tuxCommand(std::string_view order, TReplyBuf& buf, int& count);
  // The logger reply reader. Returns the trailer byte (0, ".", ESC: complete; 0x7F, 0x7E:
  // another part follows), kReplyTimeOut for lead byte 0xFE, kReplyNone when no valid
  // reply came in time. `limit`, when given, also bounds the wait for a repeated reply.
  std::uint8_t ReadTextData(TReplyBuf& buf, int& count,
                            std::optional<TPort::Clock::time_point> limit = std::nullopt);
  // Send a packet and collect the raw bytes that come back (at most out.size()).
  std::int32_t WWData(std::string_view order, std::span<std::uint8_t> out);
  // Logger firmware transfer, line by line. True when every line was accepted. A line
  // refused kFirmwareLineAttempts times, or a stop request, ends it as failed at once.
  bool FlashTux(const std::filesystem::path& fileName);
  bool FlashTux(const std::filesystem::path& fileName, rTux& state);

  // --- Exchanges and port primitives (also used by the adapter firmware code) ---
  // Adapter command with a reply of `replyLength` bytes, status byte first, into Buffer().
  bool Exchange(std::string_view packetText, int replyLength);
  // Purge, build, write; true when a reply byte is queued within 200 ms.
  bool SendCommand(std::string_view packetText);
  // Reads every queued byte into `out` (raising OnByte); 0 at once when Terminated.
  std::int32_t ReadAvailable(std::span<std::uint8_t> out);
  std::uint32_t GetInCount();
  // Writes Buffer()[0 .. count-1]; throws ELinkError when not every byte was written.
  bool WriteBuf(int count);
  // One byte, waiting up to 200 ms; nullopt when none came. Throws ELinkError when the
  // read fails.
  std::optional<std::uint8_t> ReadChar();
  // Reads `size` bytes into Buffer()[1 ..]; true when exactly `size` came.
  bool ReadData(int size);
  // Waits until at least `bytes` are queued or `limit` passed; true when they are.
  bool WaitForBytes(std::uint32_t bytes, std::chrono::milliseconds limit);
  void Loguj(const std::string& message);

  // --- State ---
  TBuf& Buffer() { return fBuf; }
  const TBuf& Buffer() const { return fBuf; }
  const ShortID& ID() const { return fID; }
  const std::string& LastCisloAdapteru() const { return fCisloAdapteru; }
  const std::string& Serial() const { return fSerial; }
  const std::string& Descriptor() const { return fDescriptor; }
  PortHandle Handle() const { return FPortHandle; }
  rTux TuxState() const { return fTuxState; }
  // The last FlashTux failed after the loader took a line: the logger waits in its loader
  // and must be flashed again before it runs any firmware.
  bool LeftInLoader() const { return fLeftInLoader; }
  const std::filesystem::path& ProgramFolder() const { return fDlfName; }
  TPort& Port() { return *port_; }
  // Why the last start opened no adapter; empty when it did not fail or cannot tell.
  std::string OpenFailure() const { return port_->OpenFailure(); }

  // TPortLog
  void PortMessage(const std::string& message) override;
  void DeviceListed(const std::string& serial, const std::string& descriptor) override;

 private:
  using Clock = TPort::Clock;
  // Builds the packet into fBuf; the number of bytes to write, or nullopt (not sent).
  std::optional<int> BuildIntoBuf(std::string_view packetText);
  bool PurgeAndSend(std::string_view packetText);
  // WWData without clearing Terminated, so a stop request holds for a whole transfer.
  std::int32_t SendAndCollect(std::string_view order, std::span<std::uint8_t> out);
  // Waits until `bytes` are queued; false at the deadline (or on a stop request when
  // `stopOnTerminate`).
  bool WaitUntil(Clock::time_point deadline, std::uint32_t bytes, bool stopOnTerminate);
  static std::chrono::microseconds WaitStep(Clock::duration waited);
  std::uint8_t TuxCommand(std::string_view order, TReplyBuf& buf, int& count,
                          std::optional<Clock::time_point> limit, bool& replied);
  void LogTraffic(const char* direction, const std::uint8_t* data, std::size_t count);

  std::unique_ptr<TPort> port_;
  TBuf fBuf{};
  TBuf fBuf2{};
  ShortID fID{};
  rTux fTuxState = rTux::xPesCip;
  bool fLeftInLoader = false;
  Clock::time_point fLastTickCount{};
  std::string fCisloAdapteru;
  PortHandle FPortHandle = kClosedPort;
  std::filesystem::path fDlfName;
  std::string fSerial;
  std::string fDescriptor;
  bool statusReceived_ = false;  // the last exchange got a status byte from the adapter
  bool drained_ = false;  // the last exchange read its whole reply and left nothing queued
  std::unique_ptr<TReplyBuf> replyBuf_;  // pigCommand's reply buffer (26 KB, off the stack)
};

}  // namespace quern
