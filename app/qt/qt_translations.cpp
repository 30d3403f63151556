// Qt's own Russian translations.
#include "app/qt/qt_translations.h"

#include <QLibraryInfo>
#include <QLocale>

namespace perekod::app {

std::unique_ptr<QTranslator> LoadQtRussian(const QString& directory) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                        QStringLiteral("_"), directory)) {
    return nullptr;
  }
  return translator;
}

QString QtTranslationsDirectory() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

}  // namespace perekod::app
