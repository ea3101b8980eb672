// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Types shared by the adapter link and its users.
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace quern {

inline constexpr int kBufSize = 13152;
// Packet and reply buffer of the adapter link.
using TBuf = std::array<std::uint8_t, kBufSize>;

// An identity in 1-Wire layout: byte 0 family code, bytes 1 to 6 serial, byte 7 CRC-8.
using ShortID = std::array<std::uint8_t, 8>;

// One hardware/firmware pair found in an adapter firmware file.
struct RTAu {
  std::uint8_t hw = 0;
  std::uint8_t fw = 0;
  std::int32_t fwcount = 0;
};

// States of one logger exchange (pigCommand, FlashTux). Ordinals never leave the program.
enum class rTux : std::uint8_t {
  xStart,         // the adapter must be restarted first
  xPesCip,        // waiting for a logger on the platform; every exchange starts here
  xUx,            // send the command to the logger
  xTestTux,       // not used by the exchange
  xPutText,       // not used by the exchange
  xWaitForSpace,  // not used by the exchange
  xRepeat,        // read the next part of a reply that announced a continuation
  xSetState,      // judge the result of the last read
  xTimeOut,       // no reply
  xFinal,         // the reply was received completely
  xTerminated,    // stopped on request
  xNoAdapter,     // no adapter answers
  xJXABug,        // the adapter sent two 0x7F in a row, or a final reply ending in 0x7F
  xErrorRespond,  // the reply reader gave up on a malformed reply
};

const char* rTuxName(rTux state);

// Events of the link. They run on the thread that called the link (the device thread).
using TOnMsg = std::function<void(const std::string& message)>;
using TOnBar = std::function<void(std::int32_t index)>;  // < -1 maximum, -1 end, >= 0 position
using TOnHeart = std::function<void()>;
using TOnByte = std::function<void(std::uint8_t b)>;

// An error of the link that ends the current command (an incomplete write, a failed
// one-byte read, a port that cannot be opened or closed, an overlong logger reply).
class ELinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quern
