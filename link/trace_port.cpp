// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/trace_port.h"

#include <iterator>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace quern {

TTracePort::TTracePort(std::unique_ptr<TPort> port, const std::filesystem::path& file)
    : port_(std::move(port)), file_(std::fopen(file.c_str(), "a")), start_(Clock::now()) {
  if (!file_) throw std::runtime_error("cannot write the trace " + file.string());
  // Line by line: the trace of a run that ends badly is the one that matters.
  std::setvbuf(file_, nullptr, _IOLBF, 0);
  // One file may gather the links of a whole run, one after the other.
  Line("trace of the adapter link: time in microseconds, what, bytes in hexadecimal");
}

TTracePort::~TTracePort() {
  Line("end");
  std::fclose(file_);
}

long long TTracePort::Micros() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
}

void TTracePort::FlushIn() {
  if (in_.empty()) return;
  std::fprintf(file_, "%10lld in%s\n", inAt_, in_.c_str());
  in_.clear();
}

void TTracePort::Line(const std::string& text) {
  FlushIn();
  const long long us = Micros();
  std::fprintf(file_, "%10lld %s\n", us, text.c_str());
  if (const std::uint32_t n = port_->Overruns(); n != overruns_) {
    overruns_ = n;
    std::fprintf(file_, "%10lld overruns %u\n", us, n);
  }
  if (const std::uint32_t n = port_->TransferErrors(); n != transferErrors_) {
    transferErrors_ = n;
    std::fprintf(file_, "%10lld transfer errors %u\n", us, n);
  }
}

PortStatus TTracePort::Request(const char* name, PortStatus status) {
  Line(status == kPortOk ? std::string(name) : fmt::format("{} failed {}", name, status));
  return status;
}

void TTracePort::Bytes(const char* direction, const std::uint8_t* data, std::uint32_t count, PortStatus status) {
  if (count == 0 && status == kPortOk) return;
  // The reply reader takes a byte at a time: reads in a row make one line, with the time
  // of the first, up to 64 bytes.
  if (direction == std::string_view("in") && status == kPortOk) {
    if (in_.empty()) inAt_ = Micros();
    for (std::uint32_t i = 0; i < count; ++i) fmt::format_to(std::back_inserter(in_), " {:02X}", data[i]);
    if (in_.size() >= 3 * 64) FlushIn();
    return;
  }
  std::string text = direction;
  for (std::uint32_t i = 0; i < count; ++i) fmt::format_to(std::back_inserter(text), " {:02X}", data[i]);
  if (status != kPortOk) fmt::format_to(std::back_inserter(text), " failed {}", status);
  Line(text);
}

PortStatus TTracePort::ListDevices(std::uint32_t& count) {
  const PortStatus s = port_->ListDevices(count);
  Line(s == kPortOk ? fmt::format("list {}", count) : fmt::format("list failed {}: {}", s, port_->OpenFailure()));
  return s;
}

PortStatus TTracePort::ListDeviceByIndex(std::uint32_t index, std::span<char> text, std::uint32_t flags) {
  return port_->ListDeviceByIndex(index, text, flags);
}

PortStatus TTracePort::SetDataCharacteristics(PortHandle h, std::uint8_t w, std::uint8_t s, std::uint8_t p) {
  return Request(fmt::format("line {} {} {}", w, s, p).c_str(), port_->SetDataCharacteristics(h, w, s, p));
}

PortStatus TTracePort::ClosePort(PortHandle h) { return Request("close", port_->ClosePort(h)); }
PortStatus TTracePort::SetDtr(PortHandle h) { return Request("dtr 1", port_->SetDtr(h)); }
PortStatus TTracePort::ClrDtr(PortHandle h) { return Request("dtr 0", port_->ClrDtr(h)); }
PortStatus TTracePort::SetRts(PortHandle h) { return Request("rts 1", port_->SetRts(h)); }
PortStatus TTracePort::ClrRts(PortHandle h) { return Request("rts 0", port_->ClrRts(h)); }
PortStatus TTracePort::Purge(PortHandle h, std::uint32_t mask) {
  return Request(fmt::format("purge {}", mask).c_str(), port_->Purge(h, mask));
}

PortStatus TTracePort::WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) {
  const PortStatus s = port_->WritePort(h, data, count, written);
  Bytes("out", data, std::min(written, count), s);
  return s;
}

PortStatus TTracePort::ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) {
  const PortStatus s = port_->ReadPort(h, data, count, read);
  Bytes("in", data, std::min(read, count), s);
  return s;
}

PortStatus TTracePort::GetQueueStatus(PortHandle h, std::uint32_t& count) {
  const PortStatus s = port_->GetQueueStatus(h, count);
  if (s != kPortOk) Line(fmt::format("queue failed {}", s));
  return s;
}

PortStatus TTracePort::GetModemStatus(PortHandle h, std::uint32_t& status) {
  const PortStatus s = port_->GetModemStatus(h, status);
  Line(s == kPortOk ? fmt::format("modem {:04X}", status) : fmt::format("modem failed {}", s));
  return s;
}

bool TTracePort::StartCommunication(PortHandle& handle, TPortLog& log) {
  const bool ok = port_->StartCommunication(handle, log);
  Line(ok ? std::string("open") : "open failed: " + port_->OpenFailure());
  return ok;
}

}  // namespace quern
