#pragma once
// Window UnisciAtleti ("Unisci atleti"): the likely duplicates of the
// registry, one pair at a time; for each field the user picks the value the
// kept athlete takes, then "Unisci" merges the pair (season/merge.h) or
// "Non è la stessa persona" leaves it and shows the next. Opened from the
// athletes window's "Unisci".

#include <QDialog>

#include <vector>

#include "season/merge.h"
#include "ui/appcontext.h"

class QButtonGroup;
class QGridLayout;
class QLabel;
class QListWidget;
class QPushButton;

namespace cm {

class UnisciAtleti : public QDialog {
  Q_OBJECT
 public:
  explicit UnisciAtleti(ui::AppContext& ctx, QWidget* parent = nullptr);

  QListWidget* PairList() const { return m_pairList; }
  QPushButton* MergeButton() const { return m_mergeButton; }
  QPushButton* SkipButton() const { return m_skipButton; }
  QPushButton* SwapButton() const { return m_swapButton; }
  const std::vector<season::DuplicatePair>& Pairs() const { return m_pairs; }
  // Chooses the removed athlete's value for field (as a click on it does).
  void TakeFromRemoved(const std::string& field);
  // The request "Unisci" would make for the pair shown.
  season::MergeRequest Request() const;
  int Merged() const { return m_merged; }

  void OnMerge();
  void OnSkip();
  void OnSwap();

 private:
  void Load();
  void ShowPair();

  ui::AppContext& m_ctx;
  std::vector<season::DuplicatePair> m_pairs;
  QListWidget* m_pairList;
  QLabel* m_reasonLabel;
  QGridLayout* m_fieldsGrid;
  QWidget* m_fieldsBox;
  std::vector<QButtonGroup*> m_choices;  // one per field of season::MergeFields(): 0 kept, 1 removed
  QPushButton* m_swapButton;
  QPushButton* m_mergeButton;
  QPushButton* m_skipButton;
  QPushButton* m_closeButton;
  int m_merged = 0;
};

}  // namespace cm
