// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/d2x.h"

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "link/d2xx_library.h"

namespace quern {
namespace {

// A D2XX function table over a list of device descriptors; records the calls it gets.
class FakeD2xx final : public D2xxApi {
 public:
  explicit FakeD2xx(std::vector<std::string> descriptors) : descriptors_(std::move(descriptors)) {}

  std::vector<std::string> calls;
  std::vector<std::string> open;  // descriptors of the handles open now
  bool refuseOpen = false;

  FT_STATUS FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) override {
    if (flags == FT_LIST_NUMBER_ONLY) {
      *static_cast<FT_DWORD*>(arg1) = static_cast<FT_DWORD>(descriptors_.size());
      return FT_OK;
    }
    const auto index = reinterpret_cast<std::uintptr_t>(arg1);
    if (index >= descriptors_.size()) return FT_DEVICE_NOT_FOUND;
    const std::string text = (flags & FT_OPEN_BY_DESCRIPTION) ? descriptors_[index] : "SN" + std::to_string(index);
    std::strcpy(static_cast<char*>(arg2), text.c_str());
    return FT_OK;
  }
  FT_STATUS FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) override {
    calls.push_back("open " + std::string(static_cast<const char*>(arg1)));
    if (refuseOpen || flags != FT_OPEN_BY_DESCRIPTION) return FT_DEVICE_NOT_OPENED;
    open.push_back(static_cast<const char*>(arg1));
    *handle = reinterpret_cast<FT_HANDLE>(open.size());
    handles_.push_back(*handle);
    return FT_OK;
  }
  FT_STATUS FT_Close(FT_HANDLE h) override {
    calls.push_back("close " + std::to_string(reinterpret_cast<std::uintptr_t>(h)));
    for (std::size_t i = 0; i < handles_.size(); ++i)
      if (handles_[i] == h && !open[i].empty()) {
        open[i].clear();
        return FT_OK;
      }
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_SetBaudRate(FT_HANDLE, FT_DWORD baud) override { return Call("baud " + std::to_string(baud)); }
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE, std::uint8_t w, std::uint8_t s, std::uint8_t p) override {
    return Call("data " + std::to_string(w) + std::to_string(s) + std::to_string(p));
  }
  FT_STATUS FT_SetDtr(FT_HANDLE) override { return Call("dtr 1"); }
  FT_STATUS FT_ClrDtr(FT_HANDLE) override { return Call("dtr 0"); }
  FT_STATUS FT_SetRts(FT_HANDLE) override { return Call("rts 1"); }
  FT_STATUS FT_ClrRts(FT_HANDLE) override { return Call("rts 0"); }
  FT_STATUS FT_Purge(FT_HANDLE, FT_DWORD mask) override { return Call("purge " + std::to_string(mask)); }
  FT_STATUS FT_Write(FT_HANDLE, void*, FT_DWORD n, FT_DWORD* w) override { *w = n; return FT_OK; }
  // The vendor's FT_Read blocks until every byte asked for came: asking for more than is
  // queued would hang, so it fails here.
  FT_STATUS FT_Read(FT_HANDLE, void* b, FT_DWORD n, FT_DWORD* r) override {
    calls.push_back("read " + std::to_string(n));
    if (n > queued) return FT_OTHER_ERROR;
    std::memset(b, 0x55, n);
    queued -= n;
    *r = n;
    return FT_OK;
  }
  FT_STATUS FT_GetQueueStatus(FT_HANDLE, FT_DWORD* n) override { *n = queued; return FT_OK; }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t ms) override {
    Call("latency " + std::to_string(ms));
    return ms < minLatency ? FT_INVALID_PARAMETER : latencyResult;
  }
  int MinLatencyMs() override { return minLatency; }
  int minLatency = 1;
  FT_STATUS latencyResult = FT_OK;
  FT_STATUS FT_SetChars(FT_HANDLE, std::uint8_t event, std::uint8_t eventOn, std::uint8_t error,
                        std::uint8_t errorOn) override {
    return Call(fmt::format("chars {:02X} {} {:02X} {}", event, eventOn, error, errorOn));
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, FT_DWORD r, FT_DWORD w) override {
    return Call("timeouts " + std::to_string(r) + " " + std::to_string(w));
  }
  FT_STATUS FT_SetFlowControl(FT_HANDLE, std::uint16_t mode, std::uint8_t, std::uint8_t) override {
    return Call("flow " + std::to_string(mode));
  }
  std::string LastError() override { return refuseOpen ? "busy: held by another program" : ""; }
  FT_DWORD queued = 0;
  FT_STATUS FT_GetModemStatus(FT_HANDLE, FT_DWORD* s) override { *s = 0; return FT_OK; }

 private:
  FT_STATUS Call(std::string c) {
    calls.push_back(std::move(c));
    return FT_OK;
  }
  std::vector<std::string> descriptors_;
  std::vector<FT_HANDLE> handles_;
};

struct StartCase {
  const char* name;
  std::vector<std::string> descriptors;
  bool started;
  PortHandle handle;
  std::vector<std::string> messages;
  std::vector<std::string> openAfter;  // descriptors still open
};

TEST(D2xxStart, MatchesTheMakerWordInTheDescriptor) {
  const std::vector<StartCase> cases = {
      {"no device", {}, false, kClosedPort, {}, {}},
      {"one without the maker word", {"FT232R USB UART"}, false, kNoAdapterPort,
       {"FT_OpenEx cannot open the device, wait !"}, {}},
      {"lower-case maker word", {"vexor JXA"}, false, kNoAdapterPort, {"FT_OpenEx cannot open the device, wait !"}, {}},
      {"one adapter", {"FT232R", "VEXOR JXA"}, true, 1, {}, {"VEXOR JXA"}},
      {"two adapters: the second is used, the first closed", {"VEXOR A", "VEXOR B"}, true, 2, {}, {"", "VEXOR B"}},
  };
  for (const StartCase& c : cases) {
    auto api = std::make_shared<FakeD2xx>(c.descriptors);
    std::vector<std::string> messages;
    TD2X link(api);
    link.OnMsgZal = [&](const std::string& m) { messages.push_back(m); };
    EXPECT_EQ(link.StartCommunication(), c.started) << c.name;
    EXPECT_EQ(link.Handle(), c.handle) << c.name;
    EXPECT_EQ(messages, c.messages) << c.name;
    EXPECT_EQ(api->open, c.openAfter) << c.name;
  }
}

TEST(D2xxStart, ConfiguresTheLineAndPulsesDtrRts) {
  auto api = std::make_shared<FakeD2xx>(std::vector<std::string>{"VEXOR JXA"});
  TD2X link(api);
  ASSERT_TRUE(link.StartCommunication());
  EXPECT_EQ(api->calls, (std::vector<std::string>{"open VEXOR JXA", "latency 2", "chars 2E 1 00 0", "flow 0", "timeouts 200 200",
                                                   "data 800", "baud 500000", "rts 0", "dtr 0", "dtr 1", "rts 1",
                                                   "purge 3"}));
  EXPECT_EQ(link.Descriptor(), "VEXOR JXA");
  EXPECT_EQ(link.Serial(), "SN0");

  api->calls.clear();
  EXPECT_TRUE(link.CloseCommunication());
  EXPECT_EQ(api->calls, (std::vector<std::string>{"rts 0", "dtr 0", "close 1"}));
  EXPECT_EQ(link.Handle(), kClosedPort);
  // A closed link never hands the driver a stale handle.
  api->calls.clear();
  EXPECT_FALSE(link.CloseCommunication());
  EXPECT_TRUE(api->calls.empty());
}

// The latency setting reaches the chip within what the library takes (FTDI's own: 2 to
// 255 ms), and a refusal is told, not ignored.
TEST(D2xxStart, SetsTheLatencyTimerAndTellsARefusal) {
  struct Case {
    const char* name;
    int setting;
    int minLatency;
    FT_STATUS result;
    const char* sent;
    bool told;
  };
  for (const Case& c : {Case{"default", kDefaultLatencyMs, 1, FT_OK, "latency 2", false},
                        Case{"a setting of 1", 1, 1, FT_OK, "latency 1", false},
                        Case{"1 to the vendor's library", 1, 2, FT_OK, "latency 2", false},
                        Case{"above the range", 40, 1, FT_OK, "latency 16", false},
                        Case{"refused", 2, 1, FT_IO_ERROR, "latency 2", true}}) {
    SCOPED_TRACE(c.name);
    auto api = std::make_shared<FakeD2xx>(std::vector<std::string>{"VEXOR JXA"});
    api->minLatency = c.minLatency;
    api->latencyResult = c.result;
    TD2X link(api, {}, c.setting);
    std::vector<std::string> messages;
    link.OnMsgZal = [&](const std::string& m) { messages.push_back(m); };
    ASSERT_TRUE(link.StartCommunication());
    EXPECT_NE(std::find(api->calls.begin(), api->calls.end(), c.sent), api->calls.end()) << fmt::format("{}", api->calls.front());
    const bool told = std::any_of(messages.begin(), messages.end(),
                                  [](const std::string& m) { return m.find("FT_SetLatencyTimer") != std::string::npos; });
    EXPECT_EQ(told, c.told);
  }
}

TEST(D2xxStart, AdapterThatCannotBeOpened) {
  auto api = std::make_shared<FakeD2xx>(std::vector<std::string>{"VEXOR JXA"});
  api->refuseOpen = true;
  std::vector<std::string> messages;
  TD2X link(api);
  link.OnMsgZal = [&](const std::string& m) { messages.push_back(m); };
  EXPECT_FALSE(link.StartCommunication());
  EXPECT_EQ(messages, (std::vector<std::string>{"FT_OpenEx, for descriptor: VEXOR JXA : Error !",
                                                 "FT_OpenEx cannot open the device, wait !"}));
  // The library's own cause reaches the user.
  EXPECT_EQ(link.OpenFailure(), "busy: held by another program");
}

TEST(D2xxStart, OpenFailureSaysWhatWasMissing) {
  struct Case {
    std::vector<std::string> descriptors;
    const char* failure;
  };
  for (const Case& c : {Case{{}, "not found: no FTDI 0403:6001 device is plugged in"},
                        Case{{"FT232R USB UART"}, "not found: no FTDI device with \"VEXOR\" in its USB descriptor"},
                        Case{{"VEXOR JXA"}, ""}}) {
    TD2X link(std::make_shared<FakeD2xx>(c.descriptors));
    link.StartCommunication();
    EXPECT_EQ(link.OpenFailure(), c.failure);
  }
}

TEST(D2xxStart, ReadsAskOnlyForWhatIsQueued) {
  auto api = std::make_shared<FakeD2xx>(std::vector<std::string>{"VEXOR JXA"});
  TD2X link(api);
  ASSERT_TRUE(link.StartCommunication());
  api->calls.clear();
  api->queued = 2;
  std::uint8_t buffer[8] = {};
  std::uint32_t read = 0;
  EXPECT_EQ(link.Port().ReadPort(link.Handle(), buffer, 8, read), kPortOk);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(link.Port().ReadPort(link.Handle(), buffer, 8, read), kPortOk);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(api->calls, (std::vector<std::string>{"read 2"}));
}

TEST(D2xxLibrary, MissingLibraryGivesTheFallbackStatuses) {
  auto lib = std::make_shared<D2xxLibrary>("libquern-no-such-driver.so", "/nonexistent");
  FT_DWORD count = 7;
  EXPECT_EQ(lib->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), 1u);
  EXPECT_FALSE(lib->Loaded());
  char text[64] = {};
  EXPECT_EQ(lib->FT_ListDevices(nullptr, text, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), 0u);
  FT_HANDLE h = nullptr;
  EXPECT_EQ(lib->FT_OpenEx(text, FT_OPEN_BY_DESCRIPTION, &h), 1u);
  EXPECT_EQ(lib->FT_Close(h), 3u);
  EXPECT_EQ(lib->FT_Purge(h, 3), 3u);
  FT_DWORD n = 0;
  EXPECT_EQ(lib->FT_GetQueueStatus(h, &n), 3u);

  TD2X link(lib);
  EXPECT_EQ(link.HubCount(), 0);
  EXPECT_FALSE(link.StartCommunication());
  EXPECT_EQ(link.Handle(), kClosedPort);
}

}  // namespace
}  // namespace quern

namespace quern {
namespace {

TEST(D2xxLibrary, LoadsOurDriverLibraryFromBesideTheExecutable) {
  D2xxLibrary lib("libquern-ftd2xx.so", QUERN_BIN_DIR);
  ASSERT_TRUE(lib.Load()) << lib.LoadInfo();
  EXPECT_EQ(lib.LoadInfo(), std::string(QUERN_BIN_DIR) + "/libquern-ftd2xx.so");
  // No adapter on this machine: either no device or no USB access, never a crash.
  FT_DWORD count = 99;
  const FT_STATUS status = lib.FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
  EXPECT_TRUE(status != FT_OK || count == 0) << status << " " << count;
  FT_HANDLE h = nullptr;
  EXPECT_NE(lib.FT_OpenEx(const_cast<char*>("VEXOR"), FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
  EXPECT_EQ(lib.FT_Close(nullptr), FT_INVALID_HANDLE);  // resolved: not the fallback 3
}

}  // namespace
}  // namespace quern
