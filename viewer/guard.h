// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <exception>

class QWidget;

namespace quern::viewer {

// Shows an error without blocking (a window-modal message box) and writes it to the
// diagnostic log.
void ShowError(QWidget* parent, const QString& text);

// Runs a slot's body; an exception becomes an error message instead of ending the program.
template <class F>
void Guarded(QWidget* parent, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    ShowError(parent, QString::fromStdString(e.what()));
  } catch (...) {
    ShowError(parent, QStringLiteral("Unknown error"));
  }
}

}  // namespace quern::viewer
