// File dialogs OD1 and SD1.
#include "app/qt/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include "app/qt/ui_seams.h"

namespace perekod::app {
namespace {

// Qt's file dialog matches patterns case-sensitively on this platform: both spellings are listed.
const char* const kTextFilter = "Текстовые(ASCII) файлы (*.TXT *.txt)";
const char* const kAllFilter = "Все файлы (*)";

}  // namespace

TextFileDialog::TextFileDialog(QWidget* parent, Dialog which) : QFileDialog(parent), which_(which) {
  const bool open = which == Dialog::OD1;
  setObjectName(open ? QStringLiteral("OD1") : QStringLiteral("SD1"));
  setOption(QFileDialog::DontUseNativeDialog);
  setWindowTitle(QString::fromUtf8(open ? "Открыть файл" : "Записать файл"));
  setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters{QString::fromUtf8(kTextFilter), QString::fromUtf8(kAllFilter)};
  setNameFilters(filters);
  selectNameFilter(filters.front());
  setDefaultSuffix(QStringLiteral("TXT"));
}

bool TextFileDialog::Run() {
  if (UiSeams::Enabled()) {
    const auto answer = UiSeams::NextFileName(which_);
    if (!answer) return false;
    file_name_ = QFile::decodeName(QByteArray::fromStdString(*answer));
    return true;
  }
  if (!file_name_.isEmpty()) {
    const QFileInfo last(file_name_);
    setDirectory(last.absolutePath());
    selectFile(last.fileName());
  }
  if (exec() != QDialog::Accepted) return false;
  const QStringList chosen = selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
  file_name_ = chosen.front();
  return true;
}

void TextFileDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->selectAll();
}

void TextFileDialog::done(int result) {
  // Keys typed while the completer's list is open go to the file-name field itself (the list's
  // focus proxy), so Enter accepts the dialog without the completer ever seeing it, and the list
  // would outlive the dialog.
  for (QCompleter* completer : findChildren<QCompleter*>()) {
    if (QAbstractItemView* list = completer->popup(); list != nullptr && list->isVisible()) {
      list->hide();
    }
  }
  QFileDialog::done(result);
}

void TextFileDialog::accept() {
  if (which_ == Dialog::SD1) {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() && !chosen.front().isEmpty()) {
      const QFileInfo target(chosen.front());
      // Only a name that would become a new file is asked about: an existing file gets Qt's own
      // replace question, a directory is entered, and a missing directory is Qt's to report.
      if (!target.exists() && QFileInfo(target.absolutePath()).isDir()) {
        const QString question =
            QString::fromUtf8("%1 не существует.\nСоздать его?").arg(target.fileName());
        bool create;
        if (UiSeams::Enabled()) {
          create = UiSeams::NextAnswer(question.toStdString());
        } else {
          create = QMessageBox::question(this, windowTitle(), question,
                                         QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::Yes) == QMessageBox::Yes;
        }
        if (!create) return;
      }
    }
  }
  QFileDialog::accept();
}

}  // namespace perekod::app
