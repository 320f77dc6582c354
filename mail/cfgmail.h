#pragma once
// The mail configuration window: shows the account of the cfg table, edits
// it between "Modifica" and "Annulla"/"Salva", and sends a test mail to the
// sender's own address with "Test".
//
// The password field is not bound to the table (whose PASS stays empty):
// it shows this run's password, masked, and "Salva" hands what was typed
// to the credential store.

#include <QDialog>

#include <filesystem>

#include "app/appvalues.h"
#include "archive/archive.h"
#include "archive/dataset.h"
#include "mail/mailer.h"
#include "mail/mailsettings.h"
#include "ui/messages.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cm::mail {

// What the window works with; everything must outlive the window.
struct CfgMailContext {
  Archive& archive;
  AppValues& values;
  Mailer& mailer;
  PasswordKeeper& passwords;
  ui::Messages& messages;
  std::filesystem::path programDir;  // cfg.dbf, cfg.txt and Corrimeta.Ini
};

class CfgMail : public QDialog {
  Q_OBJECT

 public:
  explicit CfgMail(CfgMailContext context, QWidget* parent = nullptr);
  ~CfgMail() override;

  // Controls, owned by the window.
  QGroupBox* oGroupBox1;
  QLabel* oLabelServer;
  QLabel* oLabelFrom;
  QLabel* oLabelUser;
  QLabel* oLabelPass;
  QLabel* oLabelPort;
  QLineEdit* oEditServer;
  QLineEdit* oEditFrom;
  QLineEdit* oEditUser;
  QLineEdit* oEditPass;
  QLineEdit* oEditPort;
  QPushButton* oBtnModifica;
  QPushButton* oBtnAnnulla;
  QPushButton* oBtnSalva;
  QPushButton* oBtnTest;

  // The cfg table, opened plain from the program folder.
  Dataset oDbfCfg;

  void BtnModificaClick();
  void BtnAnnullaClick();
  void BtnSalvaClick();
  void BtnTestClick();

 private:
  void ShowRecord();
  void SetEditing(bool editing);
  void Alert(const std::string& text);

  CfgMailContext m_ctx;
};

}  // namespace cm::mail
