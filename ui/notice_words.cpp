// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/notice_words.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <vector>

namespace quern::ui {

namespace {

// The thread's text with %1, %2, ... where it carries a value, and the window's words
// for it with the same markers.
struct Wording {
  const char* thread;
  const char* window;
};

constexpr Wording kWordings[] = {
    {"Contact KVR sensor with JXA adapter, please !", QT_TRANSLATE_NOOP("Notice", "Adapter ready: put a logger on it")},
    {"JXA firmware doesnt exists",
     QT_TRANSLATE_NOOP("Notice", "No adapter firmware file (fw/quern.tau): the adapter's firmware is not checked")},
    {"Adapter number: %1, HW=$%2, FW=$%3", QT_TRANSLATE_NOOP("Notice", "Adapter %1: hardware $%2, firmware $%3")},
    {"Read %1, for exit press \"Esc\" key", QT_TRANSLATE_NOOP("Notice", "Reading logger %1 (Esc cancels)")},
    {"Reading from device is DISABLED",
     QT_TRANSLATE_NOOP("Notice", "The logger's memory is not read: \"Read data\" is off on the Options tab")},
    {"Please flash JXA adapter !", QT_TRANSLATE_NOOP("Notice", "The adapter needs new firmware: Options, \"Flash JXA adapter\"")},
    {"Flashing new firmware to JXA !", QT_TRANSLATE_NOOP("Notice", "Flashing the adapter's firmware…")},
    {"Flashing new firmware [$%1][$%2] into adapter",
     QT_TRANSLATE_NOOP("Notice", "Flashing firmware $%2 into the adapter (hardware $%1)")},
    {"JXA flashed OK", QT_TRANSLATE_NOOP("Notice", "The adapter was flashed")},
    {"Flashing went OK", QT_TRANSLATE_NOOP("Notice", "The adapter was flashed")},
    {"JXA flash error", QT_TRANSLATE_NOOP("Notice", "Flashing the adapter failed")},
    {"Flash JXA error", QT_TRANSLATE_NOOP("Notice", "Flashing the adapter failed")},
    {"No Hw/Fw in adapter", QT_TRANSLATE_NOOP("Notice", "The adapter does not report its hardware and firmware")},
    {"Cannot start JXA", QT_TRANSLATE_NOOP("Notice", "The adapter does not start")},
    {"Flash (%1) from %2 -> %3", QT_TRANSLATE_NOOP("Notice", "Flashing %1 into the logger: firmware %2 -> %3")},
    {"Flash KVR error", QT_TRANSLATE_NOOP("Notice", "Flashing the logger failed")},
    {"Firmware file %1 doesnt exist", QT_TRANSLATE_NOOP("Notice", "The firmware file %1 is missing")},
    {"Firmware file %1 refused: %2", QT_TRANSLATE_NOOP("Notice", "The firmware file %1 is refused: %2")},
    {"Firmware %1 is current", QT_TRANSLATE_NOOP("Notice", "The logger's firmware %1 is current")},
    {"Cannot get actual time in quern", QT_TRANSLATE_NOOP("Notice", "The logger's clock cannot be read")},
    {"Cannot convert time from quern", QT_TRANSLATE_NOOP("Notice", "The logger's clock cannot be read")},
    {"Cannot get pointer for final address", QT_TRANSLATE_NOOP("Notice", "The end of the logger's data cannot be read")},
    {"P. Cannot get pointer for final address", QT_TRANSLATE_NOOP("Notice", "The end of the logger's data cannot be read")},
    {"Cannot get bookmark pointer", QT_TRANSLATE_NOOP("Notice", "The logger's bookmark cannot be read")},
    {"Cannot read bookmark", QT_TRANSLATE_NOOP("Notice", "The logger's bookmark cannot be read")},
    {"Set bookmark to : %1", QT_TRANSLATE_NOOP("Notice", "Bookmark set at address $%1")},
    {"Bookmark address > Last Address -> Resetting to 0",
     QT_TRANSLATE_NOOP("Notice", "The bookmark lies beyond the logger's data: reading from the start")},
    {"Found date %1 beginning on Address=%2", QT_TRANSLATE_NOOP("Notice", "Reading from %1 on (address $%2)")},
    {"PLEASE TRY TO READ DEVICE IN SAFE MODE !!!",
     QT_TRANSLATE_NOOP("Notice", "Read this logger in recovery mode (Options, \"Recovery mode\")")},
};

// A thread text as an expression that captures its values, and where each goes.
struct Pattern {
  QRegularExpression expression;
  std::vector<int> markers;  // the marker number of each capture
  const char* window;
};

std::vector<Pattern> Patterns() {
  static const QRegularExpression marker("%(\\d)");
  std::vector<Pattern> out;
  for (const Wording& w : kWordings) {
    const QString thread = QString::fromUtf8(w.thread);
    Pattern p;
    p.window = w.window;
    QString expression = "^";
    qsizetype at = 0;
    for (auto it = marker.globalMatch(thread); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      expression += QRegularExpression::escape(thread.mid(at, m.capturedStart() - at)) + "(.+?)";
      p.markers.push_back(m.captured(1).toInt());
      at = m.capturedEnd();
    }
    p.expression = QRegularExpression(expression + QRegularExpression::escape(thread.mid(at)) + "$");
    out.push_back(std::move(p));
  }
  return out;
}

// `words` with each %N replaced by the value of marker N, in one pass (a value may hold "%").
QString Fill(const QString& words, const std::vector<int>& markers, const QRegularExpressionMatch& m) {
  QString out;
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (words[i] == '%' && i + 1 < words.size() && words[i + 1].isDigit()) {
      const int n = words[i + 1].digitValue();
      for (std::size_t k = 0; k < markers.size(); ++k)
        if (markers[k] == n) out += m.captured(static_cast<int>(k) + 1);
      ++i;
    } else {
      out += words[i];
    }
  }
  return out;
}

}  // namespace

QString WindowWords(const QString& threadText) {
  static const std::vector<Pattern> patterns = Patterns();
  const QString text = threadText.trimmed();
  for (const Pattern& p : patterns) {
    const QRegularExpressionMatch m = p.expression.match(text);
    if (m.hasMatch()) return Fill(QCoreApplication::translate("Notice", p.window), p.markers, m);
  }
  return threadText;
}

}  // namespace quern::ui
