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

#include "common/appvalues.h"
#include "archive/archive.h"
#include "archive/dataset.h"
#include "mail/mailer.h"
#include "mail/mailsettings.h"
#include "ui/messages.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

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
  QGroupBox* m_accountBox;
  QLabel* m_serverLabel;
  QLabel* m_senderLabel;
  QLabel* m_userLabel;
  QLabel* m_passwordLabel;
  QLabel* m_portLabel;
  QLineEdit* m_serverEdit;
  QLineEdit* m_senderEdit;
  QLineEdit* m_userEdit;
  QLineEdit* m_passwordEdit;
  QLineEdit* m_portEdit;
  // How many recipients one message may carry ("MaxDestinatari" of the
  // settings file); a mail to more goes out as several messages.
  QLabel* m_recipientsLabel;
  QSpinBox* m_recipientsSpin;
  QPushButton* m_editButton;
  QPushButton* m_cancelButton;
  QPushButton* m_saveButton;
  QPushButton* m_testButton;

  // The cfg table, opened plain from the program folder.
  Dataset oDbfCfg;

  void OnEdit();
  void OnCancel();
  void OnSave();
  void OnTest();

 private:
  void ShowRecord();
  void SetEditing(bool editing);
  void Alert(const std::string& text);

  CfgMailContext m_ctx;
};

}  // namespace cm::mail
