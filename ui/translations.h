// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The translation of the windows for the user's locale: Quern's own texts from
// "quern_<locale>.qm" (beside the program in "translations", or installed below
// share/quern/translations), and Qt's own dialog texts from Qt's translations.
#include <QCoreApplication>
#include <QLocale>
#include <filesystem>
#include <vector>

class QTranslator;

namespace quern::ui {

// The folders searched, in order, for a program file in `programFolder`.
std::vector<std::filesystem::path> TranslationFolders(const std::filesystem::path& programFolder);
// Installs the translators found for `locale` into the application, which owns them: Qt's
// own, then Quern's from the first folder that has one. Those installed, Quern's last.
std::vector<QTranslator*> InstallTranslations(QCoreApplication& app, const QLocale& locale,
                                              const std::vector<std::filesystem::path>& folders);

}  // namespace quern::ui
