// Qt's own Russian translations, for the texts of Qt's dialogs (the file dialogs' labels and
// buttons, their questions, the standard Yes/No buttons). The program's own texts do not go
// through them: its message boxes keep "Confirm", "OK" and "Cancel" as they are.
#pragma once

#include <QString>
#include <QTranslator>

#include <memory>

namespace perekod::app {

// Loads Qt's Russian translation (qtbase_ru.qm) from `directory`; nullptr when the file is
// missing or unreadable, and the dialogs then simply stay English. Install the result with
// QCoreApplication::installTranslator and keep it alive as long as it is installed.
std::unique_ptr<QTranslator> LoadQtRussian(const QString& directory);

// Where the system keeps Qt's translations.
QString QtTranslationsDirectory();

}  // namespace perekod::app
