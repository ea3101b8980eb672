// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the device-thread commands share: the link chosen by --simulate / --port (else
// the D2XX link of quern.ini), the thread's settings from quern.ini and the data module.
#include "cli/args.h"
#include "engine/thread_settings.h"
#include "sim/chosen_link.h"
#include "sim/virtual_adapter.h"

namespace quern::cli {

using quern::ChosenLink;
using quern::LinkChoice;
using quern::MakeChosenLink;
using quern::MakeDataModule;
using quern::NoAdapterText;
using quern::ThreadSettings;

// The link options of a command; UsageError for a bad combination or scenario.
LinkChoice ParseLinkChoice(const Args& args);

}  // namespace quern::cli
