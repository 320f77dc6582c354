#include "registry/tatleti.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "reporting/reportengine.h"
#include "ui/dbbrowse.h"
#include "ui/filedialogs.h"
#include "ui/formbinding.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

namespace {

const QColor kMen(0, 102, 204);
const QColor kWomen(255, 6, 131);

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

QString Pad(const QString& text, int width) { return text.leftJustified(width, ' ', true); }

}  // namespace

TAtleti::TAtleti(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      oDbfGruppi(*ctx.archive, ctx.ArchivePath("Gruppi.dbf")),
      oDbfListaGruppi(*ctx.archive, ctx.ArchivePath("Gruppi.dbf")),
      m_ctx(ctx),
      m_settings(ctx.ProgramPath("Corrimeta.Ini")) {
  setWindowTitle(QStringLiteral("Anagrafica atleti"));
  resize(1008, 623);
  setStyleSheet(QStringLiteral("QLabel { color: rgb(0,100,0); } "
                               "QLineEdit:focus, QComboBox:focus { background: rgb(170,213,255); }"));

  // ---- left: list and buttons
  oCheckbox1 = ui::NamedCheckBox(this, "oCheckbox1", QStringLiteral("Filtri"));
  oDBBrowse1 = ui::NamedBrowse(this, "oDBBrowse1", ctx.messages);
  oGlassBtn1 = ui::NamedButton(this, "oGlassBtn1", QStringLiteral("Nuovo"), QStringLiteral("Aggiungi"));
  oGlassBtn4 = ui::NamedButton(this, "oGlassBtn4", QStringLiteral("Modifica"), QStringLiteral("Modifica"));
  oGlassBtn6 = ui::NamedButton(this, "oGlassBtn6", QStringLiteral("Stampa"), QStringLiteral("Stampa"));
  auto* left = new QVBoxLayout;
  left->addWidget(oCheckbox1);
  left->addWidget(oDBBrowse1, 1);
  auto* leftButtons = new QHBoxLayout;
  leftButtons->addWidget(oGlassBtn1);
  leftButtons->addWidget(oGlassBtn4);
  leftButtons->addWidget(oGlassBtn6);
  leftButtons->addStretch();
  left->addLayout(leftButtons);

  // ---- right: the card
  oGroupBox1 = new QGroupBox(QStringLiteral("Anagrafica atleta"), this);
  oGroupBox1->setObjectName(QStringLiteral("oGroupBox1"));
  auto* form = new QFormLayout(oGroupBox1);
  oEditNominativo = Edit(oGroupBox1, "oEditNominativo");
  oEditAnnoNasc = Edit(oGroupBox1, "oEditAnnoNasc");
  oEditAnnoNasc->setInputMask(QStringLiteral("9999;_"));
  oEditAnnoNasc->setMaximumWidth(60);
  oEditCF = Edit(oGroupBox1, "oEditCF");
  oCmbSesso = new QComboBox(oGroupBox1);
  oCmbSesso->setObjectName(QStringLiteral("oCmbSesso"));
  oCmbSesso->addItems({QStringLiteral("M"), QStringLiteral("F")});
  oCmbSesso->setEditable(false);
  oCmbSesso->setMaximumWidth(60);
  oCmbCategoria = new QComboBox(oGroupBox1);
  oCmbCategoria->setObjectName(QStringLiteral("oCmbCategoria"));
  oCmbCategoria->setEditable(true);
  oCmbCategoria->setMaximumWidth(80);
  oEditPettorale = Edit(oGroupBox1, "oEditPettorale");
  oEditBracciale = Edit(oGroupBox1, "oEditBracciale");
  oChkIdoneita = new QCheckBox(oGroupBox1);
  oChkIdoneita->setObjectName(QStringLiteral("oChkIdoneita"));
  oEditGruppo = Edit(oGroupBox1, "oEditGruppo");
  oEditGruppo->setReadOnly(true);
  oEditGruppo->setToolTip(QStringLiteral("Click sul pulsante [...] per associare il gruppo\nClick tasto destro per cancellare gruppo"));
  oEditGruppo->setContextMenuPolicy(Qt::CustomContextMenu);
  oBtnGruppo = new QToolButton(oGroupBox1);
  oBtnGruppo->setObjectName(QStringLiteral("oBtnGruppo"));
  oBtnGruppo->setText(QStringLiteral("..."));
  auto* groupRow = new QHBoxLayout;
  groupRow->addWidget(oEditGruppo);
  groupRow->addWidget(oBtnGruppo);
  oEditEmail = Edit(oGroupBox1, "oEditEmail");
  oEditTesserato = Edit(oGroupBox1, "oEditTesserato");
  oImgFoto = new QLabel(oGroupBox1);
  oImgFoto->setObjectName(QStringLiteral("oImgFoto"));
  oImgFoto->setFixedSize(118, 130);
  oImgFoto->setFrameShape(QFrame::Box);
  oImgFoto->setAlignment(Qt::AlignCenter);
  oImgFoto->setCursor(Qt::PointingHandCursor);
  oImgFoto->setToolTip(QStringLiteral("Click tasto sinistro per scegliere la foto\nClick tasto destro per cancellare la foto"));
  oImgFoto->installEventFilter(this);
  form->addRow(QStringLiteral("Nominativo atleta:"), oEditNominativo);
  form->addRow(QStringLiteral("Anno di nascita:"), oEditAnnoNasc);
  form->addRow(QStringLiteral("Codice Fiscale:"), oEditCF);
  form->addRow(QStringLiteral("Sesso:"), oCmbSesso);
  form->addRow(QStringLiteral("Categoria:"), oCmbCategoria);
  form->addRow(QStringLiteral("Pettorale:"), oEditPettorale);
  form->addRow(QStringLiteral("Bracciale:"), oEditBracciale);
  form->addRow(QStringLiteral("Idoneità sanitaria:"), oChkIdoneita);
  form->addRow(QStringLiteral("Gruppo:"), groupRow);
  form->addRow(QStringLiteral("Email atleta:"), oEditEmail);
  form->addRow(QStringLiteral("Tesserato:"), oEditTesserato);
  form->addRow(QStringLiteral("Foto:"), oImgFoto);
  oGlassBtn2 = ui::NamedButton(oGroupBox1, "oGlassBtn2", QStringLiteral("Salva"), QStringLiteral("Salva"));
  oGlassBtn3 = ui::NamedButton(oGroupBox1, "oGlassBtn3", QStringLiteral("Annulla"), QStringLiteral("Annulla"));
  auto* cardButtons = new QHBoxLayout;
  cardButtons->addStretch();
  cardButtons->addWidget(oGlassBtn2);
  cardButtons->addWidget(oGlassBtn3);
  form->addRow(cardButtons);

  // ---- the two checks
  oEditBtn3 = Edit(this, "oEditBtn3");
  oEditBtn3->setPlaceholderText(QStringLiteral("  Premi per controllare pettorale"));
  oEditBtn3->setToolTip(QStringLiteral("Clicca qui poi inserisci il numero di pettorale"));
  oEditBtn3->setMaxLength(5);
  QAction* bibAction = oEditBtn3->addAction(QIcon(QStringLiteral(":/icons/Modifica.png")), QLineEdit::TrailingPosition);
  oEditBtn1 = Edit(this, "oEditBtn1");
  oEditBtn1->setPlaceholderText(QStringLiteral("  Premi per controllare bracciale"));
  oEditBtn1->setToolTip(QStringLiteral("Clicca qui poi avvicina il bracciale al lettore"));
  oEditBtn1->setMaxLength(20);
  QAction* braAction = oEditBtn1->addAction(QIcon(QStringLiteral(":/icons/Modifica.png")), QLineEdit::TrailingPosition);
  oEditBtn3->installEventFilter(this);
  oEditBtn1->installEventFilter(this);

  // ---- the group chooser
  oGroupBox2 = new QGroupBox(QStringLiteral("Elenco Gruppi"), this);
  oGroupBox2->setObjectName(QStringLiteral("oGroupBox2"));
  oDBBrowse2 = new ui::DBBrowse(oGroupBox2);
  oDBBrowse2->setObjectName(QStringLiteral("oDBBrowse2"));
  oGlassBtn5 = ui::NamedButton(oGroupBox2, "oGlassBtn5", QStringLiteral("Chiudi"), QStringLiteral("Annulla"));
  auto* chooser = new QVBoxLayout(oGroupBox2);
  chooser->addWidget(oDBBrowse2);
  chooser->addWidget(oGlassBtn5, 0, Qt::AlignRight);

  auto* right = new QVBoxLayout;
  right->addWidget(oGroupBox1);
  right->addWidget(oEditBtn3);
  right->addWidget(oEditBtn1);
  right->addWidget(oGroupBox2);
  right->addStretch();
  auto* main = new QHBoxLayout(this);
  main->addLayout(left, 3);
  main->addLayout(right, 2);

  // ---- tables
  ui::OpenDataset(oDbfAtleti,
                  {{"BRACCIALE", "BRACCIALE"},
                   {"NOMINATIVO", "NOMINATIVO"},
                   {"ID_GRUPPO", "STR(ID_GRUPPO)+SESSO+CATEGORIA+NOMINATIVO"},
                   {"PETTORALE", "PETTORALE"}},
                  2, *ctx.messages, this);
  ui::OpenDataset(oDbfGruppi, {{"ID_GRUPPO", "ID_GRUPPO"}}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfListaGruppi, {{"NOME_GRUPP", "NOME_GRUPP"}}, 0, *ctx.messages, this);
  // Categorie is read without the "in use" warning; a failure leaves all bounds 0.
  (void)ReadGeneralBounds(*ctx.archive, ctx.ArchivePath("Categorie.Dbf"), &m_bounds);

  oDBBrowse1->SetColumns({{QStringLiteral("ID Atleta"), QStringLiteral("ID_ATLETA"), Qt::AlignRight | Qt::AlignVCenter, true, false, false},
                          {QStringLiteral("Nominativo atleta"), QStringLiteral("NOMINATIVO"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 220},
                          {QStringLiteral("Anno nascita"), QStringLiteral("ANNO_NASC"), Qt::AlignLeft | Qt::AlignVCenter, false, false, false},
                          {QStringLiteral("Gruppo"), QStringLiteral("ID_GRUPPO"), Qt::AlignRight | Qt::AlignVCenter, false, false, true},
                          {QStringLiteral("Bracciale"), QStringLiteral("BRACCIALE"), Qt::AlignLeft | Qt::AlignVCenter, false, false, false},
                          {QStringLiteral("Pettorale"), QStringLiteral("PETTORALE"), Qt::AlignLeft | Qt::AlignVCenter, false, false, false}});
  oDBBrowse1->SetRowColor([](const ui::BrowseRow& r) { return r.Text("SESSO") == "M" ? kMen : kWomen; });
  oDBBrowse1->SetHint(QStringLiteral("Info"), QStringLiteral("Tasto <Canc> per cancellare atleta"));
  oDBBrowse1->SetDataset(&oDbfAtleti);
  oDBBrowse1->SetSortMark(1, false);
  oDBBrowse2->SetColumns({{QStringLiteral("Denominazione Gruppo"), QStringLiteral("NOME_GRUPP")}});
  oDBBrowse2->SetHint(QStringLiteral("Info"), QStringLiteral("Doppio click per selezionare il gruppo"));
  oDBBrowse2->SetDataset(&oDbfListaGruppi);

  m_form = std::make_unique<ui::FormBinding>(&oDbfAtleti);
  m_form->Bind(oEditNominativo, QStringLiteral("NOMINATIVO"));
  m_form->Bind(oEditAnnoNasc, QStringLiteral("ANNO_NASC"));
  m_form->Bind(oEditCF, QStringLiteral("CF"));
  m_form->Bind(oCmbSesso, QStringLiteral("SESSO"));
  m_form->Bind(oCmbCategoria, QStringLiteral("CATEGORIA"));
  m_form->Bind(oEditPettorale, QStringLiteral("PETTORALE"));
  m_form->Bind(oEditBracciale, QStringLiteral("BRACCIALE"));
  m_form->Bind(oChkIdoneita, QStringLiteral("IDONEITA"));
  m_form->Bind(oEditEmail, QStringLiteral("EMAIL"));
  m_form->Bind(oEditTesserato, QStringLiteral("TESSERATO"));
  m_form->BindPicture(oImgFoto, QStringLiteral("FOTO"));

  connect(oCheckbox1, &QCheckBox::toggled, this, [this] { Checkbox1Change(); });
  connect(oDBBrowse1, &ui::DBBrowse::Change, this, [this] { DBBrowse1Change(); });
  connect(oDBBrowse1, &ui::DBBrowse::KeyDown, this, [this](int key) { DBBrowse1KeyDown(key); });
  connect(oGlassBtn1, &QPushButton::clicked, this, [this] { GlassBtn1Click(); });
  connect(oGlassBtn4, &QPushButton::clicked, this, [this] { GlassBtn4Click(); });
  connect(oGlassBtn6, &QPushButton::clicked, this, [this] { GlassBtn6Click(); });
  connect(oGlassBtn2, &QPushButton::clicked, this, [this] { GlassBtn2Click(); });
  connect(oGlassBtn3, &QPushButton::clicked, this, [this] { GlassBtn3Click(); });
  connect(oBtnGruppo, &QToolButton::clicked, this, [this] { BtnGruppoClick(); });
  connect(oDBBrowse2, &ui::DBBrowse::DblClick, this, [this] { DBBrowse2DblClick(); });
  connect(oGlassBtn5, &QPushButton::clicked, this, [this] { GlassBtn5Click(); });
  connect(oEditGruppo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (!oGroupBox1->isEnabled()) return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("cancella gruppo"), this, [this] { CancellaGruppo(); });
    menu.exec(oEditGruppo->mapToGlobal(pos));
  });
  connect(oEditNominativo, &QLineEdit::textChanged, this,
          [this](const QString& t) { if (lAppend || lEdit) oGlassBtn2->setEnabled(!t.trimmed().isEmpty()); });
  connect(oEditAnnoNasc, &QLineEdit::textEdited, this, [this] { Categoria(); });
  oCmbSesso->installEventFilter(this);
  connect(bibAction, &QAction::triggered, this, [this] { EditBtn3BtnClick(); });
  connect(braAction, &QAction::triggered, this, [this] { EditBtn1BtnClick(); });
  // A wristband reader types the code and ends it with Enter.
  connect(oEditBtn3, &QLineEdit::returnPressed, this, [this] { EditBtn3BtnClick(); });
  connect(oEditBtn1, &QLineEdit::returnPressed, this, [this] { EditBtn1BtnClick(); });

  FormInitialize();
}

TAtleti::~TAtleti() {
  oDBBrowse1->SetDataset(nullptr);
  oDBBrowse2->SetDataset(nullptr);
}

void TAtleti::FormInitialize() {
  m_counter = std::make_unique<IdCounter>(m_settings, "UltimoAtleta");
  nUltimoAtleta = m_counter->last();
  aCategorieM = CategoryChoices(m_bounds.men);
  aCategorieF = CategoryChoices(m_bounds.women);
  oCmbCategoria->clear();
  for (const auto& c : aCategorieM) oCmbCategoria->addItem(QString::fromStdString(c));
  oDbfAtleti.GoTop();
  oDBBrowse1->Refresh();
  nRecord = oDbfAtleti.RecNo();
  Browsing();
  ShowAthlete();
}

void TAtleti::ShowAthlete() {
  nRecord = oDbfAtleti.RecNo();
  m_form->Load();
  m_groupId = oDbfAtleti.Integer("ID_GRUPPO");
  QString name;
  if (oDbfGruppi.IsOpen() && m_groupId != 0 && oDbfGruppi.SetScope(Value(m_groupId)).ok() && !oDbfGruppi.Eof())
    name = QString::fromStdString(oDbfGruppi.Text("NOME_GRUPP"));
  oEditGruppo->setText(name);
}

void TAtleti::SetCardEnabled(bool enabled) {
  oGroupBox1->setEnabled(enabled);
  oEditPettorale->setEnabled(false);
  oEditBracciale->setEnabled(false);
}

void TAtleti::Browsing() {
  lAppend = lEdit = false;
  SetCardEnabled(false);
  oGroupBox2->hide();
  bool rows = oDBBrowse1->RowCount() > 0;
  oGlassBtn1->setEnabled(oDbfAtleti.IsOpen());
  oGlassBtn4->setEnabled(rows);
  oGlassBtn6->setEnabled(rows);
  oEditBtn3->setEnabled(true);
  oEditBtn1->setEnabled(true);
  oDBBrowse1->setEnabled(true);
  oCheckbox1->setEnabled(true);
}

void TAtleti::Checkbox1Change() { oDBBrowse1->SetFilterRowVisible(oCheckbox1->isChecked()); }

void TAtleti::DBBrowse1Change() { ShowAthlete(); }

void TAtleti::DBBrowse1KeyDown(int key) {
  if (key != ui::DBBrowse::kKeyDelete || lAppend || lEdit || oDBBrowse1->RowCount() == 0 || oDbfAtleti.RecNo() == 0)
    return;
  if (!m_ctx.messages->Question(this, QStringLiteral("Cancellare l'atleta selezionato/a?"))) return;
  ui::ReportFailure(oDbfAtleti.Delete(), *m_ctx.messages, this);
  oDBBrowse1->Refresh();
  Browsing();
  ShowAthlete();
}

void TAtleti::GlassBtn1Click() {
  if (!oDbfAtleti.IsOpen() || !oDbfAtleti.Append().ok()) return;
  lAppend = true;
  oGlassBtn2->setEnabled(false);
  oDBBrowse1->setEnabled(false);
  oGlassBtn1->setEnabled(false);
  oGlassBtn4->setEnabled(false);
  SetCardEnabled(true);
  oEditBtn3->setEnabled(false);
  oEditBtn1->setEnabled(false);
  m_form->Load();  // the blank record
  m_groupId = 0;
  oEditGruppo->clear();
  oImgFoto->clear();
  oImgFoto->setProperty("picturePath", QString());
  oCmbSesso->setCurrentIndex(0);
  oEditNominativo->setFocus();
}

void TAtleti::GlassBtn4Click() {
  if (oDbfAtleti.RecNo() == 0 || !oDbfAtleti.Edit().ok()) return;
  lEdit = true;
  oDBBrowse1->setEnabled(false);
  oGlassBtn1->setEnabled(false);
  oGlassBtn4->setEnabled(false);
  oGlassBtn6->setEnabled(false);
  SetCardEnabled(true);
  oEditBtn3->setEnabled(false);
  oEditBtn1->setEnabled(false);
  m_form->Load();
  oGlassBtn2->setEnabled(!oEditNominativo->text().trimmed().isEmpty());
  oEditNominativo->setFocus();
}

void TAtleti::GlassBtn2Click() {
  if (!lAppend && !lEdit) return;
  Categoria();
  Status st = m_form->Store();
  if (st.ok() && lAppend) {
    long long id = 0;
    st = m_counter->Issue(static_cast<long long>(oDbfAtleti.HighestValue("ID_ATLETA")), &id);
    if (st.ok()) {
      nUltimoAtleta = id;
      st = oDbfAtleti.Set("ID_ATLETA", Value(id));
    }
  }
  if (st.ok()) st = oDbfAtleti.Set("ID_GRUPPO", Value(oEditGruppo->text().trimmed().isEmpty() ? 0LL : m_groupId));
  if (st.ok()) st = oDbfAtleti.Post();
  if (!st.ok()) {
    // Nothing was stored: the card stays open so the user can try again or cancel.
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  st = m_counter->WriteBack();
  ui::ReportFailure(st, *m_ctx.messages, this);
  nUltimoAtleta = m_counter->last();
  oDBBrowse1->Refresh();
  Browsing();
  ShowAthlete();
  oDBBrowse1->view()->setFocus();
}

void TAtleti::GlassBtn3Click() {
  oDbfAtleti.Cancel();
  oDBBrowse1->Refresh();
  Browsing();
  ShowAthlete();
  oDBBrowse1->view()->setFocus();
}

void TAtleti::GlassBtn6Click() {
  // The list prints in group, sex, category and name order, under the
  // filter row's filter; the template finds the two group views as well.
  if (!m_ctx.reports || !oDbfAtleti.IsOpen()) return;
  (void)oDbfAtleti.SetOrder(3);
  ReportRequest request;
  request.templateName = "ElencoAtleti";
  request.sources = ReportSources({&oDbfAtleti, &oDbfGruppi, &oDbfListaGruppi});
  m_ctx.reports->Print(this, request);
  (void)oDbfAtleti.SetOrder(2);
  oDBBrowse1->Refresh();
  oDBBrowse1->view()->setFocus();
  oDBBrowse1->SetCurrentRow(0);
  ShowAthlete();
}

void TAtleti::BtnGruppoClick() {
  oGlassBtn2->setEnabled(false);
  oGlassBtn3->setEnabled(false);
  if (!oDbfListaGruppi.IsOpen() || oDbfListaGruppi.Count() == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Non esistono gruppi"));
    oGlassBtn2->setEnabled(!oEditNominativo->text().trimmed().isEmpty());
    oGlassBtn3->setEnabled(true);
    return;
  }
  oDBBrowse2->Refresh();
  oGroupBox2->show();
  oDBBrowse2->view()->setFocus();
}

void TAtleti::DBBrowse2DblClick() {
  if (oDbfListaGruppi.RecNo() == 0) return;
  m_groupId = oDbfListaGruppi.Integer("ID_GRUPPO");
  oEditGruppo->setText(QString::fromStdString(oDbfListaGruppi.Text("NOME_GRUPP")));
  GlassBtn5Click();
}

void TAtleti::GlassBtn5Click() {
  oGroupBox2->hide();
  oGlassBtn2->setEnabled(!oEditNominativo->text().trimmed().isEmpty());
  oGlassBtn3->setEnabled(true);
}

void TAtleti::CancellaGruppo() {
  m_groupId = 0;
  oEditGruppo->clear();
}

void TAtleti::FotoClick() {
  if (!lAppend && !lEdit) return;
  ui::FileDialogRequest req;
  req.caption = QStringLiteral("Foto atleta");
  // The photos folder of the program folder.
  req.folder = QDir(QString::fromStdString(m_ctx.programDir)).filePath(QStringLiteral("FOTO"));
  req.filter = QStringLiteral("Immagini (*.jpg *.jpeg *.png *.bmp *.gif)");
  QString path = m_ctx.files->OpenFile(this, req);
  if (path.isEmpty()) return;
  ui::FormBinding::ShowPicture(oImgFoto, path);
}

void TAtleti::EliminaFoto() {
  if (!lAppend && !lEdit) return;
  ui::FormBinding::ShowPicture(oImgFoto, QString());
}

void TAtleti::Categoria() {
  std::string code = cm::Categoria(oEditAnnoNasc->text().toStdString(), oCmbSesso->currentText().toUpper().toStdString(),
                                   m_bounds, m_ctx.clock->Today().year);
  oCmbCategoria->setCurrentText(QString::fromStdString(code));
}

void TAtleti::SessoLeave() {
  const auto& list = oCmbSesso->currentText().toUpper() == QStringLiteral("M") ? aCategorieM : aCategorieF;
  QString current = oCmbCategoria->currentText();
  oCmbCategoria->clear();
  for (const auto& c : list) oCmbCategoria->addItem(QString::fromStdString(c));
  oCmbCategoria->setCurrentText(current);
  Categoria();
}

void TAtleti::EditBtn3BtnClick() {
  CheckCode(oEditBtn3, "PETTORALE", 5, QStringLiteral("Pettorale già assegnato lo vuoi rendere?"),
            QStringLiteral("Pettorale non ancora assegnato lo vuoi assegnare?"),
            QStringLiteral("L'atleta possiede già un pettorale"));
}

void TAtleti::EditBtn1BtnClick() {
  CheckCode(oEditBtn1, "BRACCIALE", 20, QStringLiteral("Bracciale già assegnato lo vuoi rendere?"),
            QStringLiteral("Bracciale non ancora assegnato lo vuoi assegnare?"),
            QStringLiteral("L'atleta possiede già un bracciale"));
}

void TAtleti::CheckCode(QLineEdit* edit, const char* field, int width, const QString& askRelease,
                        const QString& askAssign, const QString& alreadyHas) {
  if (lAppend || lEdit || !oDbfAtleti.IsOpen()) return;
  const QString typed = edit->text();
  const std::string key = Pad(typed, width).toStdString();
  if (!typed.trimmed().isEmpty()) {
    // The holder is looked up among all athletes, in the file as it is now
    // (another workstation may have given or taken back this code), with
    // text compared exactly: "07" is not "7".
    auto isKey = Expr::Compare(field, Expr::Op::kEq, Value(key));
    uint32_t holder = oDbfAtleti.FindFirst(isKey);
    if (holder != 0) {
      if (m_ctx.messages->Question(this, askRelease) && oDbfAtleti.GoTo(holder).ok())
        ui::ReportFailure(oDbfAtleti.Replace({{field, Value(std::string())}}), *m_ctx.messages, this);
    } else if (nRecord != 0 && m_ctx.messages->Question(this, askAssign)) {
      Status st = oDbfAtleti.GoTo(nRecord);
      if (st.ok() && !oDbfAtleti.Text(field).empty()) {
        m_ctx.messages->Alert(this, alreadyHas, QStringLiteral("Attenzione!"));
      } else if (st.ok() && oDbfAtleti.FindFirst(isKey) != 0) {
        // Given to someone else while the question was open.
        m_ctx.messages->Alert(this,
                              std::string_view(field) == "PETTORALE" ? QStringLiteral("Pettorale già assegnato")
                                                                     : QStringLiteral("Bracciale già assegnato"),
                              QStringLiteral("Attenzione!"));
      } else if (st.ok()) {
        ui::ReportFailure(oDbfAtleti.Replace({{field, Value(typed.toStdString())}}), *m_ctx.messages, this);
      }
    }
  }
  (void)oDbfAtleti.SetOrder(2);
  if (nRecord != 0) (void)oDbfAtleti.GoTo(nRecord);
  oDBBrowse1->Refresh();
  ShowAthlete();
  edit->clear();
}

bool TAtleti::eventFilter(QObject* watched, QEvent* event) {
  if (watched == oCmbSesso && event->type() == QEvent::FocusOut && (lAppend || lEdit)) {
    SessoLeave();
  } else if (watched == oImgFoto && event->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::LeftButton) {
      FotoClick();
    } else if (me->button() == Qt::RightButton && (lAppend || lEdit)) {
      QMenu menu(this);
      menu.addAction(QStringLiteral("elimina foto"), this, [this] { EliminaFoto(); });
      menu.exec(me->globalPosition().toPoint());
    }
    return true;
  } else if ((watched == oEditBtn3 || watched == oEditBtn1) && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
    if (watched == oEditBtn3) EditBtn3BtnClick();
    else EditBtn1BtnClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace cm
