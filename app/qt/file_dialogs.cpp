// File dialogs OD1 and SD1.
#include "app/qt/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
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

QString TextFileDialog::ExistingTextFileOtherCase(const QString& chosen) {
  const QFileInfo target(chosen);
  if (target.exists() || target.suffix() != QStringLiteral("TXT")) return QString();
  const QString stem = target.completeBaseName() + QLatin1Char('.');
  const QDir folder = target.dir();
  QString found;
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (name.size() != stem.size() + 3 || !name.startsWith(stem) ||
        name.mid(stem.size()).compare(QStringLiteral("txt"), Qt::CaseInsensitive) != 0) {
      continue;
    }
    if (!found.isEmpty()) return QString();  // two spellings: which one is meant is unknown
    found = folder.filePath(name);
  }
  return found;
}

void TextFileDialog::accept() {
  if (which_ == Dialog::OD1) {
    // A name typed without an extension gets "TXT"; on Windows NAME.TXT and name.txt are one
    // file, here they are not, so the one file of that name whose extension is "txt" in another
    // case is taken for it.
    const QStringList chosen = selectedFiles();
    QLineEdit* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const bool typed_bare = edit != nullptr && QFileInfo(edit->text()).suffix().isEmpty();
    if (typed_bare && !chosen.isEmpty()) {
      // selectedFiles() may give the name with or without the extension Qt is about to add.
      QString with_default = chosen.front();
      if (QFileInfo(with_default).suffix().isEmpty()) with_default += QStringLiteral(".TXT");
      const QString other = ExistingTextFileOtherCase(with_default);
      if (!other.isEmpty()) edit->setText(other);  // the name as if typed in full
    }
  }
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
