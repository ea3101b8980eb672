// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/make_link.h"

#include "link/d2x.h"
#include "link/d2xx_library.h"
#include "link/vcp.h"

namespace quern {

std::unique_ptr<TVirt> MakeLink(int comPort, const TLinkSettings& settings) {
  std::unique_ptr<TVirt> link;
  if (comPort < 0)
    link = std::make_unique<TD2X>(std::make_shared<D2xxLibrary>(settings.d2xxLibrary, settings.executableFolder),
                                  settings.programFolder, settings.latencyTimer);
  else
    link = std::make_unique<TVCP>(comPort, settings.serialDevice, settings.programFolder);
  link->TrafficLog = settings.trafficLog;
  return link;
}

std::unique_ptr<TVirt> MakeSerialLink(const std::string& devicePath, const TLinkSettings& settings) {
  auto link = std::make_unique<TVCP>(devicePath, settings.programFolder);
  link->TrafficLog = settings.trafficLog;
  return link;
}

}  // namespace quern
