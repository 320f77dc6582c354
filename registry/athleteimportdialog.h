#pragma once
// The dialog of "Importa atleti": which column of the file feeds which
// athlete field, and a preview of every row (added, changed, unchanged or
// refused with its reason) worked out again at each change of the mapping.
// Nothing is written until "Importa"; "Annulla" leaves the archive as it was.

#include <QDialog>
#include <array>
#include <memory>

#include "archive/dataset.h"
#include "archive/settings.h"
#include "registry/athleteimport.h"
#include "registry/categoria.h"
#include "ui/appcontext.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace cm {

class ImportPreviewModel;

class AthleteImportDialog : public QDialog {
  Q_OBJECT

 public:
  // REQUIRES: atleti and gruppi open; they, ctx and the settings file outlive the dialog.
  AthleteImportDialog(ui::AppContext& ctx, Dataset& atleti, Dataset& gruppi, const CategoryBounds& bounds,
                      ImportFile file, const QString& fileName, QWidget* parent = nullptr);
  ~AthleteImportDialog() override;

  QLabel* m_fileLabel;
  // One per athlete field, in the order of ImportFieldInfos(): "(nessuna)",
  // then the file's columns.
  std::array<QComboBox*, kImportFields> m_columnCombos;
  QTableView* m_previewTable;
  QLabel* m_summaryLabel;
  QPushButton* m_importButton;  // Importa
  QPushButton* m_cancelButton;  // Annulla

  QComboBox* ColumnCombo(ImportField f) const { return m_columnCombos[static_cast<int>(f)]; }
  const ImportPlan& plan() const { return m_plan; }
  const ImportOutcome& outcome() const { return m_outcome; }

  void OnMappingChanged();
  void OnImport();

 private:
  ImportMapping Mapping() const;
  void ShowPlan();
  ui::AppContext& m_ctx;
  Dataset& m_atleti;
  Dataset& m_gruppi;
  CategoryBounds m_bounds;
  ImportFile m_file;
  Settings m_settings;
  ImportPlan m_plan;
  ImportOutcome m_outcome;
  ImportPreviewModel* m_model;
};

}  // namespace cm
