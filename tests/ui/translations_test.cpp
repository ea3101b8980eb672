// SPDX-License-Identifier: GPL-3.0-or-later
// The windows speak the user's language when a translation for the locale is installed,
// and stay in English when none is.
#include <QTranslator>

#include "tests/ui/ui_support.h"
#include "ui/translations.h"

namespace quern::test {
namespace {

TEST(UiTranslations, AnInstalledTranslationIsLoadedForTheLocale) {
  const std::filesystem::path folder = QUERN_TEST_TRANSLATIONS;
  const std::vector<std::filesystem::path> folders = {std::filesystem::temp_directory_path() / "quern_no_translations", folder};
  auto& app = *QCoreApplication::instance();
  const std::vector<QTranslator*> none = ui::InstallTranslations(app, QLocale(QLocale::German), folders);
  const std::vector<QTranslator*> eo = ui::InstallTranslations(app, QLocale(QLocale::Esperanto), folders);
  ASSERT_FALSE(eo.empty());
  EXPECT_EQ(QCoreApplication::translate("quern::ui::MainWindow", "&Quit"), "&Eliri");
  for (QTranslator* t : eo) QCoreApplication::removeTranslator(t);
  for (QTranslator* t : none) QCoreApplication::removeTranslator(t);
  EXPECT_EQ(QCoreApplication::translate("quern::ui::MainWindow", "&Quit"), "&Quit");
  // No Quern translation for German: at most Qt's own was installed.
  for (QTranslator* t : none) EXPECT_FALSE(t->filePath().contains("quern_")) << t->filePath().toStdString();
}

}  // namespace
}  // namespace quern::test
