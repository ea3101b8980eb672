#pragma once
// TD2X: the adapter link over the FTDI D2XX driver. Its port finds the adapter among
// the FTDI devices by the maker word "VEXOR" in the USB descriptor (case as written),
// opens it by descriptor, sets 8N1 at 500000 baud and gives the DTR/RTS pulse the
// adapter expects after an open. Where the driver library offers them, the latency
// timer is set to 1 ms, flow control off and a 200 ms write time-out. Reads ask only
// for bytes the queue status reports, since the vendor's FT_Read blocks until it has
// every byte asked for.
#include <memory>

#include "link/d2xx_api.h"
#include "link/port.h"
#include "link/virt.h"

namespace quern {

inline constexpr const char* kAdapterMakerWord = "VEXOR";
inline constexpr std::uint32_t kAdapterBaud = 500000;

// The port operations over a D2XX function table. The table is shared: the simulator or
// a test may hold it too.
class D2xxPort final : public TPort {
 public:
  explicit D2xxPort(std::shared_ptr<D2xxApi> api);
  ~D2xxPort() override;

  PortStatus ListDevices(std::uint32_t& count) override;
  PortStatus ListDeviceByIndex(std::uint32_t index, std::span<char> text,
                               std::uint32_t flags) override;
  PortStatus SetDataCharacteristics(PortHandle h, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity) override;
  PortStatus ClosePort(PortHandle h) override;
  PortStatus SetDtr(PortHandle h) override;
  PortStatus ClrDtr(PortHandle h) override;
  PortStatus SetRts(PortHandle h) override;
  PortStatus ClrRts(PortHandle h) override;
  PortStatus Purge(PortHandle h, std::uint32_t mask) override;
  void WaitReadable(PortHandle h, std::chrono::microseconds limit) override;
  PortStatus WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t& written) override;
  PortStatus ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& read) override;
  PortStatus GetQueueStatus(PortHandle h, std::uint32_t& count) override;
  PortStatus GetModemStatus(PortHandle h, std::uint32_t& status) override;
  bool StartCommunication(PortHandle& handle, TPortLog& log) override;
  std::string OpenFailure() const override { return openFailure_; }

 private:
  std::shared_ptr<D2xxApi> api_;
  std::string openFailure_;
  TPortLog* log_ = nullptr;  // the link, which owns this port
  FT_DWORD overruns_ = 0;
};

class TD2X final : public TVirt {
 public:
  explicit TD2X(std::shared_ptr<D2xxApi> api, std::filesystem::path programFolder = {});
};

}  // namespace quern
