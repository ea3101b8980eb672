// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device thread words its notices as the command log and quern-cli keep them
// ("Contact KVR sensor with JXA adapter, please !"); the window says the same in plain
// words. Texts it does not know pass as they are.
#include <QString>

namespace quern::ui {

QString WindowWords(const QString& threadText);

}  // namespace quern::ui
