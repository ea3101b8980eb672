// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/scripted_port.h"

#include <algorithm>
#include <cstring>

namespace quern {

void ScriptedPort::AddReplyChunks(std::vector<TScriptChunk> chunks) { replies_.push_back(std::move(chunks)); }

void ScriptedPort::AddArrival(std::chrono::microseconds at, std::vector<std::uint8_t> bytes) {
  const auto pos = std::upper_bound(arrivals_.begin(), arrivals_.end(), at,
                                    [](auto t, const Arrival& a) { return t < a.at; });
  arrivals_.insert(pos, Arrival{at, std::move(bytes)});
}

std::size_t ScriptedPort::Pending() const {
  std::size_t n = queue_.size();
  for (const Arrival& a : arrivals_) n += a.bytes.size();
  return n;
}

void ScriptedPort::Deliver() {
  while (!arrivals_.empty() && arrivals_.front().at <= now_) {
    queue_.insert(queue_.end(), arrivals_.front().bytes.begin(), arrivals_.front().bytes.end());
    arrivals_.pop_front();
  }
}

PortStatus ScriptedPort::ListDevices(std::uint32_t& count) {
  count = devices;
  return kPortOk;
}

PortStatus ScriptedPort::ListDeviceByIndex(std::uint32_t index, std::span<char> text, std::uint32_t) {
  if (text.empty()) return kPortOk;
  const std::string value = index < descriptors.size() ? descriptors[index] : std::string{};
  const std::size_t n = std::min(value.size(), text.size() - 1);
  std::memcpy(text.data(), value.data(), n);
  text[n] = '\0';
  return kPortOk;
}

PortStatus ScriptedPort::ClosePort(PortHandle h) {
  ++closes;
  return h == kClosedPort ? 3 : kPortOk;
}

PortStatus ScriptedPort::Purge(PortHandle, std::uint32_t) {
  if (purgeStatus != kPortOk) return purgeStatus;
  Deliver();
  queue_.clear();
  return kPortOk;
}

PortStatus ScriptedPort::WritePort(PortHandle, const std::uint8_t* data, std::uint32_t count, std::uint32_t& out) {
  out = std::min(count, writeLimit);
  written.emplace_back(data, data + out);
  if (!replies_.empty()) {
    auto at = now_;
    for (TScriptChunk& chunk : replies_.front()) {
      at += chunk.delay;
      AddArrival(at, std::move(chunk.bytes));
    }
    replies_.pop_front();
  }
  return kPortOk;
}

PortStatus ScriptedPort::ReadPort(PortHandle, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) {
  read = 0;
  if (readStatus != kPortOk) return readStatus;
  Deliver();
  while (read < count && !queue_.empty()) {
    data[read++] = queue_.front();
    queue_.pop_front();
  }
  return kPortOk;
}

PortStatus ScriptedPort::GetQueueStatus(PortHandle, std::uint32_t& count) {
  Deliver();
  count = static_cast<std::uint32_t>(queue_.size());
  return kPortOk;
}

bool ScriptedPort::StartCommunication(PortHandle& handle, TPortLog&) {
  ++starts;
  handle = startResult ? 1 : kNoAdapterPort;
  return startResult;
}

// Jumps the virtual clock to the next arrival, or by the whole limit when none is due.
void ScriptedPort::WaitReadable(PortHandle, std::chrono::microseconds limit) {
  Deliver();
  const auto until = now_ + std::max(limit, std::chrono::microseconds{1});
  now_ = (!arrivals_.empty() && arrivals_.front().at < until) ? arrivals_.front().at : until;
  Deliver();
}

}  // namespace quern
