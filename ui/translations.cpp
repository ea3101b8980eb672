// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/translations.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace quern::ui {

std::vector<std::filesystem::path> TranslationFolders(const std::filesystem::path& programFolder) {
  return {programFolder / "translations", programFolder.parent_path() / "share" / "quern" / "translations"};
}

std::vector<QTranslator*> InstallTranslations(QCoreApplication& app, const QLocale& locale,
                                              const std::vector<std::filesystem::path>& folders) {
  std::vector<QTranslator*> installed;
  const auto install = [&](const QString& name, const QString& folder) {
    auto* t = new QTranslator(&app);
    if (!t->load(locale, name, "_", folder)) {
      delete t;
      return false;
    }
    QCoreApplication::installTranslator(t);
    installed.push_back(t);
    return true;
  };
  install("qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  for (const std::filesystem::path& folder : folders)
    if (install("quern", QString::fromStdString(folder.string()))) break;
  return installed;
}

}  // namespace quern::ui
