#pragma once
// "Importa letture": a chip-timing system's file read into the order of
// arrival. The file's columns are guessed, or taken as they were confirmed
// last time for files of the same shape; the user can change them and the
// minimum interval after the start, and sees at once what the import would
// do with each tag's first read (a new arrival, already in, to be
// assigned). "Importa" remembers the columns and leaves the recording to
// the caller (FinishLine::ImportReads with Plan()).

#include <QDialog>
#include <string>
#include <vector>

#include "archive/settings.h"
#include "results/chipreads.h"
#include "results/finishline.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace cm {
namespace ui {
class FileDialogs;
}

class ChipImportDialog : public QDialog {
  Q_OBJECT

 public:
  // REQUIRES: line, settings and files (may be null) outlive the dialog.
  ChipImportDialog(FinishLine& line, Settings& settings, ui::FileDialogs* files, QWidget* parent = nullptr);

  // The reads to record, as last previewed.
  const std::vector<FinishLine::PlannedRead>& Plan() const { return m_plan; }

  QLineEdit* m_fileEdit;         // File delle letture
  QPushButton* m_browseButton;   // Sfoglia...
  QComboBox* m_separatorCombo;   // Separatore
  QSpinBox* m_codeColumnSpin;    // Colonna codice
  QSpinBox* m_timeColumnSpin;    // Colonna ora
  QSpinBox* m_readerColumnSpin;  // Colonna lettore (0: nessuna)
  QSpinBox* m_headerLinesSpin;   // Righe di intestazione
  QSpinBox* m_gapSpin;           // Intervallo minimo dalla partenza (s)
  QTableWidget* m_previewList;   // Letture
  QLabel* m_summaryLabel;
  QPushButton* m_importButton;   // Importa
  QPushButton* m_cancelButton;   // Annulla

  // Reads the file named in the field: its columns guessed or remembered.
  void Load();
  // The file read again with the columns shown, and the preview.
  void Preview();
  void OnBrowse();
  void OnImport();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ChipFormat FormatShown() const;
  void ShowFormat(const ChipFormat& f);

  FinishLine& m_line;
  Settings& m_settings;
  ui::FileDialogs* m_files;
  std::string m_bytes;
  std::string m_shape;
  std::vector<FinishLine::PlannedRead> m_plan;
  bool m_loading = false;
};

}  // namespace cm
