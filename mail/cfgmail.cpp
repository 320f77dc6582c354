#include "mail/cfgmail.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "archive/settings.h"
#include "mail/cfgtable.h"
#include "mail/mailtext.h"

namespace cm::mail {

namespace {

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

  oGroupBox1 = Named(new QGroupBox(this), "oGroupBox1");
  oLabelServer = Named(new QLabel(QStringLiteral("Nome server:"), oGroupBox1), "oLabelServer");
  oLabelFrom = Named(new QLabel(QStringLiteral("Mittente:"), oGroupBox1), "oLabelFrom");
  oLabelUser = Named(new QLabel(QStringLiteral("User:"), oGroupBox1), "oLabelUser");
  oLabelPass = Named(new QLabel(QStringLiteral("Password:"), oGroupBox1), "oLabelPass");
  oLabelPort = Named(new QLabel(QStringLiteral("Porta:"), oGroupBox1), "oLabelPort");
  oEditServer = Named(new QLineEdit(oGroupBox1), "oEditServer");
  oEditFrom = Named(new QLineEdit(oGroupBox1), "oEditFrom");
  oEditUser = Named(new QLineEdit(oGroupBox1), "oEditUser");
  oEditPass = Named(new QLineEdit(oGroupBox1), "oEditPass");
  oEditPort = Named(new QLineEdit(oGroupBox1), "oEditPort");
  for (QLineEdit* e : {oEditServer, oEditFrom, oEditUser, oEditPass}) e->setMaxLength(100);
  oEditPort->setMaxLength(3);
  oEditPass->setEchoMode(QLineEdit::Password);

  auto* grid = new QGridLayout(oGroupBox1);
  const std::pair<QLabel*, QLineEdit*> rows[] = {{oLabelServer, oEditServer},
                                                 {oLabelFrom, oEditFrom},
                                                 {oLabelUser, oEditUser},
                                                 {oLabelPass, oEditPass},
                                                 {oLabelPort, oEditPort}};
  int row = 0;
  for (const auto& [label, edit] : rows) {
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
  }

  oBtnModifica = Named(new QPushButton(QStringLiteral("Modifica"), this), "oBtnModifica");
  oBtnAnnulla = Named(new QPushButton(QStringLiteral("Annulla"), this), "oBtnAnnulla");
  oBtnSalva = Named(new QPushButton(QStringLiteral("Salva"), this), "oBtnSalva");
  oBtnTest = Named(new QPushButton(QStringLiteral("Test"), this), "oBtnTest");
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {oBtnModifica, oBtnAnnulla, oBtnSalva, oBtnTest}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto* main = new QHBoxLayout(this);
  main->addWidget(oGroupBox1, 1);
  main->addLayout(buttons);

  connect(oBtnModifica, &QPushButton::clicked, this, &CfgMail::BtnModificaClick);
  connect(oBtnAnnulla, &QPushButton::clicked, this, &CfgMail::BtnAnnullaClick);
  connect(oBtnSalva, &QPushButton::clicked, this, &CfgMail::BtnSalvaClick);
  connect(oBtnTest, &QPushButton::clicked, this, &CfgMail::BtnTestClick);

  setFixedSize(569, 236);
  if (!parent) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  }

  if (Status st = oDbfCfg.Open(); !st.ok()) Alert(st.message());
  SetEditing(false);
  ShowRecord();
}

CfgMail::~CfgMail() {
  if (oDbfCfg.state() == Dataset::State::kEdit || oDbfCfg.state() == Dataset::State::kInsert)
    oDbfCfg.Cancel();
  oDbfCfg.Close();
}

void CfgMail::ShowRecord() {
  const CfgRecord r = oDbfCfg.IsOpen() ? CfgRecordOf(oDbfCfg) : CfgRecord{};
  oEditServer->setText(Q(r.server));
  oEditFrom->setText(Q(r.from));
  oEditUser->setText(Q(r.user));
  oEditPass->setText(Q(m_ctx.values.CPASS));
  oEditPort->setText(Q(r.port));
}

void CfgMail::SetEditing(bool editing) {
  for (QLineEdit* e : {oEditServer, oEditFrom, oEditUser, oEditPass, oEditPort})
    e->setEnabled(editing);
  oBtnModifica->setEnabled(!editing);
  oBtnTest->setEnabled(!editing);
  oBtnAnnulla->setEnabled(editing);
  oBtnSalva->setEnabled(editing);
}

void CfgMail::Alert(const std::string& text) { m_ctx.messages.Alert(this, Q(text), ui::kAppTitle); }

void CfgMail::BtnModificaClick() {
  // With no record yet (no cfg.txt at start-up) the first save creates it.
  Status st = !oDbfCfg.IsOpen()       ? Status::NotFound("cfg.dbf")
              : oDbfCfg.RecNo() != 0 ? oDbfCfg.Edit()
                                     : oDbfCfg.Append();
  if (!st.ok()) {
    Alert(st.message());
    return;
  }
  SetEditing(true);
  oEditServer->setFocus();
}

void CfgMail::BtnAnnullaClick() {
  SetEditing(false);
  oDbfCfg.Cancel();
  ShowRecord();
}

void CfgMail::BtnSalvaClick() {
  SetEditing(false);
  CfgRecord typed = CfgRecordOf(oDbfCfg);  // keeps LDESIGN as stored
  typed.server = S(oEditServer->text());
  typed.from = S(oEditFrom->text());
  typed.user = S(oEditUser->text());
  typed.port = S(oEditPort->text());
  Status st = SetCfgFields(oDbfCfg, typed);
  if (st.ok()) st = oDbfCfg.Post();
  if (!st.ok()) {
    oDbfCfg.Cancel();
    ShowRecord();
    Alert(st.message());
    return;
  }
  CfgRecord stored = CfgRecordOf(oDbfCfg);
  stored.pass = S(oEditPass->text());
  const SavedMailSettings saved = SaveMailSettings(m_ctx.programDir, CfgRecordsOf(oDbfCfg), stored,
                                                   m_ctx.passwords, m_ctx.values);
  ShowRecord();
  if (!saved.written)
    Alert("Impossibile scrivere " + (m_ctx.programDir / kCfgTxt).string());
  if (!saved.notice.empty()) m_ctx.messages.Info(this, Q(saved.notice), ui::kAppTitle);
}

void CfgMail::BtnTestClick() {
  Settings settings((m_ctx.programDir / "Corrimeta.Ini").string());
  const std::string body = settings.ReadText("FILES", "cFileBodyTest", "");
  const std::string closing = settings.ReadText("FILES", "cFileBottomTest", "");
  const std::string attachment = settings.ReadText("FILES", "cFileAllegatiTest", "");
  m_ctx.mailer.InviaMail("Prova invio mail da Corrimeta", Trim(S(oEditFrom->text())), body,
                         "Testo di prova", closing, attachment, this);
}

}  // namespace cm::mail
