/*
 * A dialog for the mail account kept in cfg.dbf, opened through the context's archive. The fields
 * start locked, showing the current record; Modifica puts the table into edit (or append when it
 * has no record) and unlocks them. Salva posts the typed values, then passes every record and the
 * typed password to SaveMailSettings and writes the recipients-per-message number to the settings
 * file. Annulla drops the pending change and shows the stored values again. Test sends a mail
 * through the context's mailer while the fields are locked.
 */
#include "mail/cfgmail.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "archive/settings.h"
#include "mail/cfgtable.h"
#include "mail/mailer.h"
#include "mail/mailtext.h"

namespace cm::mail {

namespace {

// Returns the widget it was given, so a widget can be created, named and stored in one statement;
// the names let widgets be found by object name.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

CfgMail::CfgMail(CfgMailContext context, QWidget* parent)
    : QDialog(parent),
      oDbfCfg(context.archive, (context.programDir / kCfgDbf).string(), OpenMode::kPlain),
      m_ctx(std::move(context)) {
  setObjectName(QStringLiteral("CfgMail"));
  setWindowTitle(QStringLiteral("Configura mail"));

  m_accountBox = Named(new QGroupBox(this), "accountBox");
  m_serverLabel = Named(new QLabel(QStringLiteral("Nome server:"), m_accountBox), "serverLabel");
  m_senderLabel = Named(new QLabel(QStringLiteral("Mittente:"), m_accountBox), "senderLabel");
  m_userLabel = Named(new QLabel(QStringLiteral("User:"), m_accountBox), "userLabel");
  m_passwordLabel = Named(new QLabel(QStringLiteral("Password:"), m_accountBox), "passwordLabel");
  m_portLabel = Named(new QLabel(QStringLiteral("Porta:"), m_accountBox), "portLabel");
  m_serverEdit = Named(new QLineEdit(m_accountBox), "serverEdit");
  m_senderEdit = Named(new QLineEdit(m_accountBox), "senderEdit");
  m_userEdit = Named(new QLineEdit(m_accountBox), "userEdit");
  m_passwordEdit = Named(new QLineEdit(m_accountBox), "passwordEdit");
  m_portEdit = Named(new QLineEdit(m_accountBox), "portEdit");
  // The port edit takes at most three characters, so a value like 587 fits but a four-digit port
  // such as 2525 cannot be typed.
  for (QLineEdit* e : {m_serverEdit, m_senderEdit, m_userEdit, m_passwordEdit}) e->setMaxLength(100);
  m_portEdit->setMaxLength(3);
  m_passwordEdit->setEchoMode(QLineEdit::Password);

  auto* grid = new QGridLayout(m_accountBox);
  // Each label becomes its edit's buddy. After the loop row is 5, so the recipients spin box goes
  // on the sixth grid row.
  const std::pair<QLabel*, QLineEdit*> rows[] = {{m_serverLabel, m_serverEdit},
                                                 {m_senderLabel, m_senderEdit},
                                                 {m_userLabel, m_userEdit},
                                                 {m_passwordLabel, m_passwordEdit},
                                                 {m_portLabel, m_portEdit}};
  int row = 0;
  for (const auto& [label, edit] : rows) {
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
  }
  m_recipientsLabel = Named(new QLabel(QStringLiteral("Destinatari per messaggio:"), m_accountBox), "recipientsLabel");
  m_recipientsSpin = Named(new QSpinBox(m_accountBox), "recipientsSpin");
  // One message carries between 1 and 1000 recipients; the mailer's value is clamped into this
  // range when shown.
  m_recipientsSpin->setRange(1, 1000);
  m_recipientsSpin->setToolTip(
      QStringLiteral("I gestori di posta limitano i destinatari di un messaggio:\n"
                     "una mail a più destinatari parte in più messaggi."));
  m_recipientsLabel->setBuddy(m_recipientsSpin);
  grid->addWidget(m_recipientsLabel, row, 0);
  grid->addWidget(m_recipientsSpin, row, 1, Qt::AlignLeft);

  m_editButton = Named(new QPushButton(QStringLiteral("Modifica"), this), "editButton");
  m_cancelButton = Named(new QPushButton(QStringLiteral("Annulla"), this), "cancelButton");
  m_saveButton = Named(new QPushButton(QStringLiteral("Salva"), this), "saveButton");
  m_testButton = Named(new QPushButton(QStringLiteral("Test"), this), "testButton");
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {m_editButton, m_cancelButton, m_saveButton, m_testButton}) {
    // With auto-default off, pressing Enter in an edit does not click whichever button last had
    // focus.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto* main = new QHBoxLayout(this);
  main->addWidget(m_accountBox, 1);
  main->addLayout(buttons);

  connect(m_editButton, &QPushButton::clicked, this, &CfgMail::OnEdit);
  connect(m_cancelButton, &QPushButton::clicked, this, &CfgMail::OnCancel);
  connect(m_saveButton, &QPushButton::clicked, this, &CfgMail::OnSave);
  connect(m_testButton, &QPushButton::clicked, this, &CfgMail::OnTest);

  setFixedSize(569, 236);
  // A dialog without a parent is centred on the primary screen; with a parent, Qt's own placement
  // is kept.
  if (!parent) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  }

  // A failed open only alerts: the dialog still appears, ShowRecord shows an empty record, and
  // Modifica then reports cfg.dbf as not found.
  if (Status st = oDbfCfg.Open(); !st.ok()) Alert(st.message());
  SetEditing(false);
  ShowRecord();
}

CfgMail::~CfgMail() {
  // A change still pending when the dialog closes is cancelled, so only Salva ever posts it.
  if (oDbfCfg.state() == Dataset::State::kEdit || oDbfCfg.state() == Dataset::State::kInsert)
    oDbfCfg.Cancel();
  oDbfCfg.Close();
}

void CfgMail::ShowRecord() {
  // With the table closed, every field shows an empty CfgRecord.
  const CfgRecord r = oDbfCfg.IsOpen() ? CfgRecordOf(oDbfCfg) : CfgRecord{};
  m_serverEdit->setText(Q(r.server));
  m_senderEdit->setText(Q(r.from));
  m_userEdit->setText(Q(r.user));
  // The password is taken from the context's values, not from the table record.
  m_passwordEdit->setText(Q(m_ctx.values.CPASS));
  m_portEdit->setText(Q(r.port));
  m_recipientsSpin->setValue(m_ctx.mailer.RecipientsPerMessage());
}

void CfgMail::SetEditing(bool editing) {
  for (QLineEdit* e : {m_serverEdit, m_senderEdit, m_userEdit, m_passwordEdit, m_portEdit})
    e->setEnabled(editing);
  m_recipientsSpin->setEnabled(editing);
  m_editButton->setEnabled(!editing);
  m_testButton->setEnabled(!editing);
  m_cancelButton->setEnabled(editing);
  m_saveButton->setEnabled(editing);
}

void CfgMail::Alert(const std::string& text) { m_ctx.messages.Alert(this, Q(text), ui::kAppTitle); }

void CfgMail::OnEdit() {
  // With no record yet (no cfg.txt at start-up) the first save creates it.
  Status st = !oDbfCfg.IsOpen()       ? Status::NotFound("cfg.dbf")
              : oDbfCfg.RecNo() != 0 ? oDbfCfg.Edit()
                                     : oDbfCfg.Append();
  // On failure the fields stay locked and the table's state is whatever Edit or Append left.
  if (!st.ok()) {
    Alert(st.message());
    return;
  }
  SetEditing(true);
  m_serverEdit->setFocus();
}

void CfgMail::OnCancel() {
  SetEditing(false);
  oDbfCfg.Cancel();
  ShowRecord();
}

void CfgMail::OnSave() {
  // Starting from the current record keeps any field the dialog does not show; only the four typed
  // fields are replaced.
  SetEditing(false);
  CfgRecord typed = CfgRecordOf(oDbfCfg);  // keeps LDESIGN as stored
  typed.server = S(m_serverEdit->text());
  typed.from = S(m_senderEdit->text());
  typed.user = S(m_userEdit->text());
  typed.port = S(m_portEdit->text());
  Status st = SetCfgFields(oDbfCfg, typed);
  if (st.ok()) st = oDbfCfg.Post();
  // A failed field write or post cancels the change and shows the stored values again, so the
  // table never stays in edit mode.
  if (!st.ok()) {
    oDbfCfg.Cancel();
    ShowRecord();
    Alert(st.message());
    return;
  }
  // The record is read again after Post, so SaveMailSettings gets what the table now holds plus
  // the password, which never goes into cfg.dbf.
  CfgRecord stored = CfgRecordOf(oDbfCfg);
  stored.pass = S(m_passwordEdit->text());
  const SavedMailSettings saved = SaveMailSettings(m_ctx.programDir, CfgRecordsOf(oDbfCfg), stored,
                                                   m_ctx.passwords, m_ctx.values);
  Settings settings((m_ctx.programDir / kSettingsFile).string());
  // A failed write of the recipients number only alerts; the table change already posted is kept.
  if (Status w = settings.WriteNumber("Settaggi", kMaxRecipientsKey, m_recipientsSpin->value()); !w.ok())
    Alert(w.message());
  ShowRecord();
  if (!saved.written)
    Alert("Impossibile scrivere " + (m_ctx.programDir / kCfgTxt).string());
  if (!saved.notice.empty()) m_ctx.messages.Info(this, Q(saved.notice), ui::kAppTitle);
}

void CfgMail::OnTest() {
  // The body, closing and attachment file names are read from section FILES; a missing key gives
  // an empty string. The sender is the trimmed text of the locked sender field.
  Settings settings((m_ctx.programDir / "Corrimeta.Ini").string());
  const std::string body = settings.ReadText("FILES", "cFileBodyTest", "");
  const std::string closing = settings.ReadText("FILES", "cFileBottomTest", "");
  const std::string attachment = settings.ReadText("FILES", "cFileAllegatiTest", "");
  m_ctx.mailer.InviaMail("Prova invio mail da Corrimeta", Trim(S(m_senderEdit->text())), body,
                         "Testo di prova", closing, attachment, this);
}

}  // namespace cm::mail
