/*
 * Shows the real Qt file dialogs for the FileDialogs seam: opening uses Qt's static dialog, while
 * saving builds its own dialog so it can set a default extension, overwrite confirmation and a
 * proposed name. Both give an empty string when the user cancels.
 */
#include "ui/filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>

namespace cm::ui {

QString QtFileDialogs::OpenFile(QWidget* parent, const FileDialogRequest& req) {
  return QFileDialog::getOpenFileName(parent, req.caption, req.folder, req.filter);
}

QString QtFileDialogs::SaveFile(QWidget* parent, const FileDialogRequest& req) {
  QFileDialog dlg(parent, req.caption, req.folder, req.filter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  if (!req.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(req.defaultSuffix);
  // With several kinds on offer, a name typed without extension takes the
  // extension of the kind chosen ("*.xlsx" gives .xlsx).
  QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg](const QString& filter) {
    // Only the first "*.ext" pattern in the chosen filter counts; a filter such as "All (*)" has
    // none and keeps the suffix set before.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    if (m.hasMatch()) dlg.setDefaultSuffix(m.captured(1));
  });
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !req.confirmOverwrite);
  if (!req.proposedName.isEmpty()) dlg.selectFile(QDir(req.folder).filePath(req.proposedName));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}

}  // namespace cm::ui
