/*
 * Gara is the race editor dialog. It builds five tab pages (race card, rules, brackets and prizes,
 * trophies, sponsor pictures) beside a column of buttons, and binds the card's widgets through a
 * FormBinding to the race dataset it shares with its caller. View mode and edit mode follow the
 * dataset's insert or edit state. "Nuova" and "Modifica" open a record; "Salva" checks the fee,
 * date and times, stores the form, issues a new ID_GARA from a settings counter for a new race,
 * posts, then writes the rules page as an RTF file named by that identifier. Pictures are paths in
 * record fields, shown in frame labels whose double clicks and context menus only act while
 * editing. The flyer print filters the race table to the current race, prints it, restores the
 * table and offers to mail the PDF to every athlete.
 */
#include "races/gara.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "archive/env.h"
#include "mail/mailer.h"
#include "races/fee.h"
#include "common/picturepath.h"
#include "races/raceprint.h"
#include "formats/rtf.h"
#include "races/tipogara.h"
#include "registry/recipients.h"
#include "reporting/reportengine.h"
#include "reporting/rtftextdocument.h"
#include "ui/dbbrowse.h"
#include "ui/windowsize.h"
#include "ui/filedialogs.h"
#include "ui/datetimefield.h"
#include "ui/formbinding.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"
#include "ui/windowregistry.h"

namespace cm {

namespace {

// 32 << 20 bytes is 32 MiB; LoadRules leaves the rules page empty for any larger file rather than
// reading it into memory.
constexpr qint64 kMaxRulesBytes = 32 << 20;
// 64 << 20 bytes is 64 MiB; ReadPicture treats a larger file as no picture, so its frame stays
// empty.
constexpr qint64 kMaxPictureBytes = 64 << 20;
// Fixed frame sizes: scaled pictures are fitted into the frame minus 2 pixels for the box border
// drawn by QFrame::Box.
const QSize kRouteFrame(230, 160);
const QSize kSponsorFrame(220, 110);

// Pages to draw routes on, one per link.
struct RouteSite {
  // Text of the link label under the route map.
  const char* caption;
  // Opened in the system browser when the label is clicked, and shown as the label's tooltip.
  const char* url;
};
// BuildRacePage turns each entry into a label named routeLink1, routeLink2, routeLink3 in this
// order, stored at the same index of m_routeLinks.
constexpr std::array<RouteSite, 3> kRouteSites = {{
    {"Link1 - Crea percorso", "https://www.plotaroute.com/routeplanner"},
    {"Link2 - Crea percorso", "https://onthegomap.com/"},
    {"Link3 - Crea percorso", "https://www.openstreetmap.org/directions"},
}};

// The fee as it is typed: only what can become "999.999,99".
class FeeValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Maps CheckFeeInput's three answers to Qt's states; the cursor position is not used. Invalid
  // makes the line edit refuse the keystroke. "12.5" is Intermediate: the last thousands group "5"
  // is short and no comma follows, so typing on to "12.500" is still possible. "1.23,5" is
  // Invalid, because a comma closes a short group.
  State validate(QString& input, int&) const override {
    switch (CheckFeeInput(input.toStdString())) {
      case FeeInput::kAcceptable: return Acceptable;
      case FeeInput::kIntermediate: return Intermediate;
      case FeeInput::kInvalid: return Invalid;
    }
    // Reached only if CheckFeeInput returns a value outside the three enumerators.
    return Invalid;
  }
};

// A plain line edit carrying an object name, so that it can be found with findChild.
QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// Centred column heading for the bracket and group grids.
QLabel* Heading(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// A picture file as a pixmap: regular files only, of a sane size; null when
// the file is missing or is not a picture.
QPixmap ReadPicture(const std::string& file) {
  // No stored path means no picture: the null pixmap makes ShowPicture clear the frame.
  if (file.empty()) return {};
  const QString path = QString::fromStdString(file);
  const QFileInfo info(path);
  // isFile is false for folders and missing paths; together with the size cap, the reader only
  // ever opens regular files of at most 64 MiB.
  if (!info.isFile() || info.size() > kMaxPictureBytes) return {};
  QImageReader reader(path);
  // Applies the orientation stored in the image's metadata. read() gives a null image for a file
  // that is not a picture, and that becomes a null pixmap.
  reader.setAutoTransform(true);
  return QPixmap::fromImage(reader.read());
}

// The rules page's own font, Arial 8 black, made explicit on every run that
// does not choose another, so the RTF file says what the page showed.
QTextCharFormat RulesFormat() {
  // Used to reset the typing format each time the rules page is cleared, in the constructor,
  // LoadRules and OnNew.
  QTextCharFormat f;
  f.setFontFamilies(QStringList{QStringLiteral("Arial")});
  f.setFontPointSize(8);
  f.setForeground(Qt::black);
  return f;
}

// Works on the clone that SaveRules writes, so the visible page is untouched. Each fragment of
// each block gets Arial and 8 points only for the properties it lacks: a fragment already set to
// another family or size keeps it. The merge is applied through a cursor selecting exactly that
// fragment.
void ApplyRulesDefaults(QTextDocument* doc) {
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const QTextCharFormat have = frag.charFormat();
      QTextCharFormat add;
      if (have.fontFamilies().toStringList().isEmpty()) add.setFontFamilies(QStringList{QStringLiteral("Arial")});
      if (!have.hasProperty(QTextFormat::FontPointSize)) add.setFontPointSize(8);
      // The fragment already has both a family and a size, so it gets no cursor edit.
      if (add.properties().isEmpty()) continue;
      QTextCursor c(doc);
      c.setPosition(frag.position());
      c.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
      c.mergeCharFormat(add);
    }
  }
}

}  // namespace

// races is the race table shared with the list; the other tables are opened here on their own
// files. oDbfTrofeo and oDbfTrofei both read Trofei.Dbf, so ShowTrophyName's lookups move a
// different dataset from the one under the trophy list. m_settings is the program's Corrimeta.Ini,
// read by the ID counter and by the flyer's mail settings.
Gara::Gara(ui::AppContext& ctx, Dataset& races, int listRows, QWidget* parent)
    : QDialog(parent),
      oDbfElencoGare(races),
      oDbfTipoGara(*ctx.archive, ctx.ArchivePath("TipoGara.Dbf"), OpenMode::kPlain, true),
      oDbfTrofeo(*ctx.archive, ctx.ArchivePath("Trofei.Dbf")),
      oDbfTrofei(*ctx.archive, ctx.ArchivePath("Trofei.Dbf")),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      oDbfIscritti(*ctx.archive, ctx.ArchivePath("Iscritti.Dbf")),
      m_ctx(ctx),
      m_settings(ctx.ProgramPath("Corrimeta.Ini")) {
  setWindowTitle(QStringLiteral("Anagrafica gara"));
  ui::SizeToScreen(this, QSize(775, 675));
  // Only the field that has the focus gets the light blue background, which shows where typing
  // goes.
  setStyleSheet(QStringLiteral("QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus { background: rgb(170,213,255); }"));

  // One context menu per group of pictures. The handlers connected in MakePicture only show them
  // while editing, so nothing can be removed in view mode.
  m_routeMenu = new QMenu(this);
  m_routeMenu->setObjectName(QStringLiteral("routeMenu"));
  m_flyerMenu = new QMenu(this);
  m_flyerMenu->setObjectName(QStringLiteral("flyerMenu"));
  m_cardMenu = new QMenu(this);
  m_cardMenu->setObjectName(QStringLiteral("cardMenu"));

  // The pages are created empty here; the Build functions fill them and give them their layouts.
  m_pages = new QTabWidget(this);
  m_pages->setObjectName(QStringLiteral("pages"));
  m_racePage = new QWidget;
  m_racePage->setObjectName(QStringLiteral("racePage"));
  m_rulesPage = new QWidget;
  m_rulesPage->setObjectName(QStringLiteral("rulesPage"));
  m_bracketsPage = new QWidget;
  m_bracketsPage->setObjectName(QStringLiteral("bracketsPage"));
  m_trophyPage = new QWidget;
  m_trophyPage->setObjectName(QStringLiteral("trophyPage"));
  m_sponsorPage = new QWidget;
  m_sponsorPage->setObjectName(QStringLiteral("sponsorPage"));
  m_pages->addTab(m_racePage, QStringLiteral("Scheda gara"));
  m_pages->addTab(m_rulesPage, QStringLiteral("Regolamento"));
  m_pages->addTab(m_bracketsPage, QStringLiteral("Categorie e Premi"));
  m_pages->addTab(m_trophyPage, QStringLiteral("Trofei"));
  m_pages->addTab(m_sponsorPage, QStringLiteral("Immagini sponsor"));

  // Needs m_routeMenu to exist already, because MakePicture connects the route frame's context
  // menu to it.
  BuildRacePage();

  // ---- Regolamento
  m_rulesBox = new QGroupBox(QStringLiteral("Regolamento gara"), m_rulesPage);
  m_rulesBox->setObjectName(QStringLiteral("rulesBox"));
  m_rulesEdit = new QTextEdit(m_rulesBox);
  m_rulesEdit->setAccessibleName(QStringLiteral("Regolamento"));
  m_rulesEdit->setObjectName(QStringLiteral("rulesEdit"));
  // Default font and current character format are both Arial 8, so text typed into an empty page
  // and text pasted without a font both look like what SaveRules writes.
  m_rulesEdit->setAcceptRichText(true);
  QFont rulesFont(QStringLiteral("Arial"));
  rulesFont.setPointSize(8);
  m_rulesEdit->document()->setDefaultFont(rulesFont);
  m_rulesEdit->setCurrentCharFormat(RulesFormat());
  (new QVBoxLayout(m_rulesBox))->addWidget(m_rulesEdit);
  (new QVBoxLayout(m_rulesPage))->addWidget(m_rulesBox);

  // BuildSponsorPage must follow BuildRacePage: frames take the free m_pictures slots in creation
  // order, the route map first and then the five sponsor pictures.
  BuildBracketsPage();
  BuildTrophyPage();
  BuildSponsorPage();

  // ---- the buttons on the right
  m_newButton = ui::NamedButton(this, "newButton", QStringLiteral("Nuova"), QStringLiteral("Aggiungi"));
  m_editButton = ui::NamedButton(this, "editButton", QStringLiteral("Modifica"), QStringLiteral("Modifica"));
  m_deleteButton = ui::NamedButton(this, "deleteButton", QStringLiteral("Cancella"), QStringLiteral("Elimina"));
  m_cancelButton = ui::NamedButton(this, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));
  m_saveButton = ui::NamedButton(this, "saveButton", QStringLiteral("Salva"), QStringLiteral("Salva"));
  m_flyerButton = ui::NamedButton(this, "flyerButton", QStringLiteral("Stampa\nVolantino"), QStringLiteral("Volantino"));
  auto* buttons = new QVBoxLayout;
  // Every button in the right column gets the same minimum size, so the two-line "Stampa
  // Volantino" does not set the column's width alone.
  for (QPushButton* b : {m_newButton, m_editButton, m_deleteButton, m_cancelButton, m_saveButton, m_flyerButton}) {
    b->setMinimumSize(95, 44);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  // Stretch factor 1 gives the pages all the width the button column does not need.
  auto* main = new QHBoxLayout(this);
  main->addWidget(m_pages, 1);
  main->addLayout(buttons);

  // ---- tables
  if (Status st = oDbfTipoGara.Open(); !st.ok()) ctx.messages->Alert(this, QString::fromStdString(st.message()));
  // ui::OpenDataset reports its own failures. Every later use checks IsOpen first: ShowTrophyName,
  // OnDelete, OnTrophyChosen.
  ui::OpenDataset(oDbfTrofeo, {{"ID_TROFEO", "ID_TROFEO"}, {"TROFEO", "TROFEO"}}, 1, *ctx.messages, this);
  ui::OpenDataset(oDbfTrofei, {{"ID_TROFEO", "ID_TROFEO"}, {"TROFEO", "TROFEO"}}, 2, *ctx.messages, this);
  ui::OpenDataset(oDbfAtleti, {}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfIscritti, {{"ID_GARA", "ID_GARA"}}, 0, *ctx.messages, this);
  // The destructor detaches the list again before oDbfTrofei goes away.
  m_trophyList->SetDataset(&oDbfTrofei);

  // The bindings are only made when the race table is open; otherwise ShowRecord skips Load and
  // the widgets stay unbound.
  m_form = std::make_unique<ui::FormBinding>(&oDbfElencoGare);
  if (oDbfElencoGare.IsOpen()) {
    m_form->Bind(m_nameEdit, QStringLiteral("NOME"));
    m_form->Bind(m_typeCombo, QStringLiteral("TIPO"));
    m_form->Bind(m_placeEdit, QStringLiteral("LOCALITA"));
    m_form->Bind(m_lengthEdit, QStringLiteral("LUNGHEZZA"));
    m_form->Bind(m_dateEdit, QStringLiteral("DATA"));
    m_form->Bind(m_meetingTimeEdit, QStringLiteral("ORA_RITRO"));
    m_form->Bind(m_startTimeEdit, QStringLiteral("ORA_PART"));
    m_form->Bind(m_meetingPlaceEdit, QStringLiteral("RITROVO"));
    m_form->Bind(m_idModeGroup, QStringLiteral("TIPO_ID"));
    // Every bracket and group box registered in m_fieldEdits by MakeNumberEdit or the category
    // name edits binds to the field of the same name, for example "ETA3D".
    for (const auto& [field, edit] : m_fieldEdits) m_form->Bind(edit, field);
  }
  // The combo's own line edit caps a typed type at 50 characters.
  if (QLineEdit* typeText = m_typeCombo->lineEdit()) typeText->setMaxLength(50);

  connect(m_newButton, &QPushButton::clicked, this, [this] { OnNew(); });
  connect(m_editButton, &QPushButton::clicked, this, [this] { OnEdit(); });
  connect(m_deleteButton, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_saveButton, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(m_flyerButton, &QPushButton::clicked, this, [this] { OnPrintFlyer(); });
  connect(m_raceTypesButton, &QPushButton::clicked, this, [this] { OnRaceTypes(); });
  connect(m_trophiesButton, &QPushButton::clicked, this, [this] { OnTrophies(); });
  connect(m_trophyPickButton, &QToolButton::clicked, this, [this] { OnPickTrophy(); });
  connect(m_trophyList, &ui::DBBrowse::DblClick, this, [this] { OnTrophyChosen(); });
  connect(m_trophyFilterCheck, &QCheckBox::toggled, this, [this] { OnTrophyFilterToggled(); });
  connect(m_fitRouteCheck, &QCheckBox::toggled, this, [this] { OnFitRouteToggled(); });
  // Leaving the fee box rewrites a parseable fee in its full form. "1234,5" becomes 1234.5, cents
  // 123450, whole 1234 and decimals 50, so it shows as "1.234,50". Text that does not parse is
  // left as typed for OnSave to refuse.
  connect(m_feeEdit, &QLineEdit::editingFinished, this, [this] {
    if (auto fee = ParseFee(m_feeEdit->text().toStdString())) m_feeEdit->setText(QString::fromStdString(FormatFee(*fee)));
  });

  // SetViewButtons runs after FormInitialize, because its SetEditMode(false) switches Modifica,
  // Cancella and the flyer off.
  FormInitialize();
  SetViewButtons(listRows > 0);
}

// An insert or edit left open is cancelled, so the shared race table does not reach the list still
// in edit state.
Gara::~Gara() {
  if (IsEditing()) oDbfElencoGare.Cancel();
  // Detached before the trophy dataset member is destroyed.
  m_trophyList->SetDataset(nullptr);
}

// ---------------------------------------------------------------- building

void Gara::BuildRacePage() {
  m_raceBox = new QGroupBox(QStringLiteral("Scheda gara"), m_racePage);
  m_raceBox->setObjectName(QStringLiteral("raceBox"));
  auto* form = new QFormLayout(m_raceBox);
  m_nameEdit = Edit(m_raceBox, "nameEdit");
  m_typeCombo = new QComboBox(m_raceBox);
  m_typeCombo->setAccessibleName(QStringLiteral("Tipo"));
  m_typeCombo->setObjectName(QStringLiteral("typeCombo"));
  // Editable with NoInsert: a typed type is kept as text but never added to the list, which only
  // FillTypes fills from TIPOGARA.
  m_typeCombo->setEditable(true);
  m_typeCombo->setInsertPolicy(QComboBox::NoInsert);
  m_raceTypesButton = ui::NamedButton(m_raceBox, "raceTypesButton", QStringLiteral("Tipo gara"), QStringLiteral("TipoGara"));
  auto* typeRow = new QHBoxLayout;
  typeRow->addWidget(m_typeCombo, 1);
  typeRow->addWidget(m_raceTypesButton);
  m_placeEdit = Edit(m_raceBox, "placeEdit");
  m_lengthEdit = Edit(m_raceBox, "lengthEdit");
  m_lengthEdit->setMaximumWidth(160);
  m_dateEdit = new ui::DateField(m_raceBox);
  m_dateEdit->setObjectName(QStringLiteral("dateEdit"));
  m_dateEdit->setMaximumWidth(140);
  // The date field gets the application's clock, kept in AppContext.
  m_dateEdit->SetClock(m_ctx.clock);
  m_meetingTimeEdit = new ui::TimeField(m_raceBox);
  m_meetingTimeEdit->setObjectName(QStringLiteral("meetingTimeEdit"));
  m_meetingTimeEdit->setMaximumWidth(100);
  m_startTimeEdit = new ui::TimeField(m_raceBox);
  m_startTimeEdit->setObjectName(QStringLiteral("startTimeEdit"));
  m_startTimeEdit->setMaximumWidth(100);
  m_meetingPlaceEdit = new QPlainTextEdit(m_raceBox);
  m_meetingPlaceEdit->setObjectName(QStringLiteral("meetingPlaceEdit"));
  // Tab moves to the next field instead of typing a tab into the meeting place.
  m_meetingPlaceEdit->setTabChangesFocus(true);
  // Room for exactly two text lines; the 14 pixels cover the frame and the document margins.
  m_meetingPlaceEdit->setFixedHeight(m_meetingPlaceEdit->fontMetrics().lineSpacing() * 2 + 14);
  m_codeEdit = Edit(m_raceBox, "codeEdit");
  m_codeEdit->setMaximumWidth(100);
  m_codeEdit->setAlignment(Qt::AlignRight);
  m_feeEdit = Edit(m_raceBox, "feeEdit");
  m_feeEdit->setMaximumWidth(120);
  m_feeEdit->setAlignment(Qt::AlignRight);
  // Ten characters is the length of "999.999,99". CheckFeeInput also refuses more than ten
  // characters after trimming blanks.
  m_feeEdit->setMaxLength(10);
  m_feeEdit->setValidator(new FeeValidator(m_feeEdit));
  m_feeEdit->setToolTip(QStringLiteral("Importo fino a 999.999,99"));
  m_trophyEdit = Edit(m_raceBox, "trophyEdit");
  m_trophyPickButton = new QToolButton(m_raceBox);
  m_trophyPickButton->setObjectName(QStringLiteral("trophyPickButton"));
  m_trophyPickButton->setText(QStringLiteral("..."));
  m_trophiesButton = ui::NamedButton(m_raceBox, "trophiesButton", QStringLiteral("Trofei"), QStringLiteral("Trofei"));
  auto* trophyRow = new QHBoxLayout;
  trophyRow->addWidget(m_trophyEdit, 1);
  trophyRow->addWidget(m_trophyPickButton);
  trophyRow->addWidget(m_trophiesButton);
  auto* idBox = new QGroupBox(QStringLiteral("Tipo identificativo"), m_raceBox);
  idBox->setObjectName(QStringLiteral("idModeBox"));
  m_bibRadio = new QRadioButton(QStringLiteral("Pettorale"), idBox);
  m_bibRadio->setObjectName(QStringLiteral("bibRadio"));
  m_wristbandRadio = new QRadioButton(QStringLiteral("Bracciale"), idBox);
  m_wristbandRadio->setObjectName(QStringLiteral("wristbandRadio"));
  // Ids 1 (Pettorale) and 2 (Bracciale) identify the checked radio in the group that is bound to
  // TIPO_ID.
  m_idModeGroup = new QButtonGroup(this);
  m_idModeGroup->setObjectName(QStringLiteral("idModeGroup"));
  m_idModeGroup->addButton(m_bibRadio, 1);
  m_idModeGroup->addButton(m_wristbandRadio, 2);
  auto* idRow = new QHBoxLayout(idBox);
  idRow->addWidget(m_bibRadio);
  idRow->addWidget(m_wristbandRadio);
  idRow->addStretch();

  form->addRow(QStringLiteral("Codice:"), m_codeEdit);
  form->addRow(QStringLiteral("Nome:"), m_nameEdit);
  form->addRow(ui::BuddyLabel(m_raceBox, QStringLiteral("Tipo:"), m_typeCombo), typeRow);
  form->addRow(QStringLiteral("Località:"), m_placeEdit);
  form->addRow(QStringLiteral("Lunghezza:"), m_lengthEdit);
  form->addRow(QStringLiteral("Data:"), m_dateEdit);
  auto* times = new QHBoxLayout;
  times->addWidget(m_meetingTimeEdit);
  times->addSpacing(16);
  times->addWidget(ui::BuddyLabel(m_raceBox, QStringLiteral("Orario partenza:"), m_startTimeEdit));
  times->addWidget(m_startTimeEdit);
  times->addStretch();
  form->addRow(ui::BuddyLabel(m_raceBox, QStringLiteral("Orario ritrovo:"), m_meetingTimeEdit), times);
  form->addRow(QStringLiteral("Ritrovo:"), m_meetingPlaceEdit);
  form->addRow(QStringLiteral("Costo iscrizione:"), m_feeEdit);
  form->addRow(ui::BuddyLabel(m_raceBox, QStringLiteral("Trofeo:"), m_trophyEdit), trophyRow);
  form->addRow(idBox);
  idBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  // The route map sits beside the card: it answers only in edit mode, but
  // stays drawn in full colour in view mode.
  auto* routeBox = new QGroupBox(QStringLiteral("Percorso:"), m_racePage);
  routeBox->setObjectName(QStringLiteral("routeBox"));
  // First frame registered in m_pictures, with field PERCORSO and the route menu.
  m_routePicture = MakePicture(routeBox, "routePicture", "PERCORSO", m_routeMenu);
  m_routePicture->setFixedSize(kRouteFrame);
  m_routePicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_routePicture->setToolTip(QStringLiteral("doppio click per modificare\ntasto destro per cancellare"));
  (new QVBoxLayout(routeBox))->addWidget(m_routePicture);
  // Clears PERCORSO in the record being edited, through OnRemovePicture.
  m_routeMenu->addAction(QStringLiteral("Elimina mappa percorso"), this, [this] { OnRemovePicture(QStringLiteral("PERCORSO")); })
      ->setObjectName(QStringLiteral("removeRouteAction"));

  m_fitRouteCheck = ui::NamedCheckBox(m_racePage, "fitRouteCheck", QStringLiteral("Adatta immagine persorso"));
  auto* links = new QVBoxLayout;
  links->addWidget(m_fitRouteCheck);
  for (size_t i = 0; i < kRouteSites.size(); ++i) {
    const QString url = QString::fromLatin1(kRouteSites[i].url);
    // A rich-text anchor; setOpenExternalLinks hands the click to the system browser.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url, QString::fromUtf8(kRouteSites[i].caption)),
                            m_racePage);
    link->setObjectName(QStringLiteral("routeLink%1").arg(i + 1));
    link->setOpenExternalLinks(true);
    link->setToolTip(url);
    m_routeLinks[i] = link;
    links->addWidget(link);
  }
  links->addStretch();

  auto* side = new QVBoxLayout;
  side->addWidget(routeBox);
  side->addLayout(links);
  side->addStretch();
  auto* card = new QVBoxLayout;
  card->addWidget(m_raceBox);
  card->addStretch();
  // The race card takes the spare width; the route map and links keep their own.
  auto* page = new QHBoxLayout(m_racePage);
  page->addLayout(card, 1);
  page->addLayout(side);
}

// A digits-only box: maxLength and the validator both allow at most digits characters. With digits
// 3 the expression is "\d{0,3}", which takes "", "7" or "120" and refuses "1a". It is registered
// in m_fieldEdits under its field name, so the constructor binds it, and ShowRecord blanks it when
// it shows "0", because it has a validator.
QLineEdit* Gara::MakeNumberEdit(QWidget* parent, const QString& field, int digits) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(field + QStringLiteral("Edit"));
  e->setAlignment(Qt::AlignRight);
  e->setMaxLength(digits);
  e->setMaximumWidth(48);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,%1}").arg(digits)), e));
  m_fieldEdits[field] = e;
  return e;
}

void Gara::BuildBracketsPage() {
  // Builds one sex's block. x is the field suffix: for "D", category 3 uses N_CAT3D, ETA3D,
  // PREMICAT3D and PUNTICAT3D. The Assoluti row has no age box in column 2.
  auto makeSex = [this](const QString& title, const char* name, const QString& x) {
    auto* box = new QGroupBox(title, m_bracketsPage);
    box->setObjectName(QString::fromLatin1(name));
    auto* grid = new QGridLayout(box);
    grid->addWidget(Heading(box, QStringLiteral("Nome categoria")), 0, 1);
    grid->addWidget(Heading(box, QStringLiteral("Età")), 0, 2);
    grid->addWidget(Heading(box, QStringLiteral("N.Premi")), 0, 3);
    grid->addWidget(Heading(box, QStringLiteral("Punti")), 0, 4);
    // Category names hold up to 10 characters and have no validator, so ShowRecord's blanking of
    // "0" never touches them.
    auto nameEdit = [this, box](const QString& field) {
      auto* e = new QLineEdit(box);
      e->setObjectName(field + QStringLiteral("Edit"));
      e->setMaxLength(10);
      m_fieldEdits[field] = e;
      return e;
    };
    // Each box of the grid is named by its block, row and column
    // ("Uomini, Categoria 2, Età"), as a person reads it on screen.
    const QString headings[] = {QString(), QStringLiteral("Nome categoria"), QStringLiteral("Età"),
                                QStringLiteral("N.Premi"), QStringLiteral("Punti")};
    // Accessible name from the block title, the row label and the column heading, e.g. "Donne,
    // Categoria 3, Punti".
    auto place = [&](QLineEdit* e, const QString& row, int r, int c) {
      e->setAccessibleName(QStringLiteral("%1, %2, %3").arg(title, row, headings[c]));
      grid->addWidget(e, r, c);
    };
    grid->addWidget(new QLabel(QStringLiteral("Assoluti"), box), 1, 0);
    place(nameEdit(QStringLiteral("N_ASSOL_") + x), QStringLiteral("Assoluti"), 1, 1);
    place(MakeNumberEdit(box, QStringLiteral("ASSOLUTI_") + x, 2), QStringLiteral("Assoluti"), 1, 3);
    place(MakeNumberEdit(box, QStringLiteral("PUNTI_A") + x, 3), QStringLiteral("Assoluti"), 1, 4);
    // Eight categories, on grid rows 2 to 9 under the Assoluti row.
    for (int n = 1; n <= 8; ++n) {
      const QString k = QString::number(n) + x;
      const QString row = QStringLiteral("Categoria %1").arg(n);
      grid->addWidget(new QLabel(row, box), n + 1, 0);
      place(nameEdit(QStringLiteral("N_CAT") + k), row, n + 1, 1);
      place(MakeNumberEdit(box, QStringLiteral("ETA") + k, 3), row, n + 1, 2);
      place(MakeNumberEdit(box, QStringLiteral("PREMICAT") + k, 2), row, n + 1, 3);
      place(MakeNumberEdit(box, QStringLiteral("PUNTICAT") + k, 3), row, n + 1, 4);
    }
    return box;
  };
  m_menBox = makeSex(QStringLiteral("Uomini"), "menBox", QStringLiteral("U"));
  m_womenBox = makeSex(QStringLiteral("Donne"), "womenBox", QStringLiteral("D"));
  m_groupsBox = new QGroupBox(QStringLiteral("Gruppi "), m_bracketsPage);
  m_groupsBox->setObjectName(QStringLiteral("groupsBox"));
  auto* grid = new QGridLayout(m_groupsBox);
  grid->addWidget(Heading(m_groupsBox, QStringLiteral("N.Premi")), 0, 0);
  grid->addWidget(Heading(m_groupsBox, QStringLiteral("N.iscritti")), 0, 1);
  grid->addWidget(Heading(m_groupsBox, QStringLiteral("Punti")), 0, 2);
  const struct {
    const char* field;
    int digits;
    const char* name;
  } groupFields[] = {{"GRUPPI", 3, "Gruppi, N.Premi"}, {"P_GRUPPI", 2, "Gruppi, N.iscritti"}, {"PUNTI_GR", 3, "Gruppi, Punti"}};
  // The group boxes have no row label, so each takes its accessible name from the table directly.
  for (int c = 0; c < 3; ++c) {
    QLineEdit* e = MakeNumberEdit(m_groupsBox, QString::fromLatin1(groupFields[c].field), groupFields[c].digits);
    e->setAccessibleName(QString::fromUtf8(groupFields[c].name));
    grid->addWidget(e, 1, c);
  }
  // The empty column 3 takes the spare width and keeps the three boxes at the left.
  grid->setColumnStretch(3, 1);

  auto* sexes = new QHBoxLayout;
  sexes->addWidget(m_menBox);
  sexes->addWidget(m_womenBox);
  auto* page = new QVBoxLayout(m_bracketsPage);
  page->addLayout(sexes);
  page->addWidget(m_groupsBox);
  page->addStretch();
}

void Gara::BuildTrophyPage() {
  m_trophyBox = new QGroupBox(QStringLiteral("Elenco trofei"), m_trophyPage);
  m_trophyBox->setObjectName(QStringLiteral("trophyBox"));
  m_trophyFilterCheck = ui::NamedCheckBox(m_trophyBox, "trophyFilterCheck", QStringLiteral("Attiva filtri"));
  // A double click on a row reaches OnTrophyChosen through the DblClick connection made in the
  // constructor.
  m_trophyList = ui::NamedBrowse(m_trophyBox, "trophyList", m_ctx.messages);
  m_trophyList->SetColumns(
      {{QStringLiteral("ID Trofeo"), QStringLiteral("ID_TROFEO"), Qt::AlignRight | Qt::AlignVCenter, false, false, true, 90},
       {QStringLiteral("Denominazione Trofeo"), QStringLiteral("TROFEO"), Qt::AlignLeft | Qt::AlignVCenter, false, false,
        true, 0}});
  m_trophyList->SetSortMark(1, false);
  // The hint tells the user how a trophy is given to the race.
  m_trophyList->SetHint(QStringLiteral("Info"), QStringLiteral("Doppio click sulla riga per includere la gara nel trofeo"));
  auto* box = new QVBoxLayout(m_trophyBox);
  box->addWidget(m_trophyFilterCheck);
  box->addWidget(m_trophyList);
  (new QVBoxLayout(m_trophyPage))->addWidget(m_trophyBox);
}

void Gara::BuildSponsorPage() {
  // Caption on an even grid row and its picture on the odd row below: the three rows of pairs use
  // grid rows 0 to 5.
  auto cell = [this](QGridLayout* grid, int row, int col, const QString& caption, QLabel* picture) {
    auto* label = new QLabel(caption, m_sponsorPage);
    grid->addWidget(label, row * 2, col);
    grid->addWidget(picture, row * 2 + 1, col);
  };
  // Both flyer pictures share m_flyerMenu; the card and bib pictures share m_cardMenu.
  // Right-clicking any frame therefore offers removal for every picture of its group.
  m_flyerTopPicture = MakePicture(m_sponsorPage, "flyerTopPicture", "IMG_TOP", m_flyerMenu);
  m_flyerBottomPicture = MakePicture(m_sponsorPage, "flyerBottomPicture", "IMG_BOTTOM", m_flyerMenu);
  m_cardBackgroundPicture = MakePicture(m_sponsorPage, "cardBackgroundPicture", "IMG_CART", m_cardMenu);
  m_bibTopPicture = MakePicture(m_sponsorPage, "bibTopPicture", "IMG_TOP_P", m_cardMenu);
  m_bibBackgroundPicture = MakePicture(m_sponsorPage, "bibBackgroundPicture", "IMG_SFON_P", m_cardMenu);
  for (QLabel* p : {m_flyerTopPicture, m_flyerBottomPicture, m_cardBackgroundPicture, m_bibTopPicture,
                    m_bibBackgroundPicture}) {
    p->setFixedSize(kSponsorFrame);
    p->setAlignment(Qt::AlignCenter);
  }
  auto* grid = new QGridLayout(m_sponsorPage);
  cell(grid, 0, 0, QStringLiteral("Immagine Top Volantino"), m_flyerTopPicture);
  cell(grid, 0, 1, QStringLiteral("Immagine Bottom Volantino"), m_flyerBottomPicture);
  cell(grid, 1, 0, QStringLiteral("Immagine Sfondo Cartellino"), m_cardBackgroundPicture);
  cell(grid, 1, 1, QStringLiteral("Immagine Top Pettorale"), m_bibTopPicture);
  cell(grid, 2, 0, QStringLiteral("Immagine Sfondo Pettorale"), m_bibBackgroundPicture);
  // Row 6 and column 2 take the spare space, so the frames stay packed at the top left.
  grid->setRowStretch(6, 1);
  grid->setColumnStretch(2, 1);

  // Each action clears its own field through OnRemovePicture, whichever frame opened the menu.
  auto item = [this](QMenu* menu, const char* name, const QString& text, const QString& field) {
    menu->addAction(text, this, [this, field] { OnRemovePicture(field); })->setObjectName(QString::fromLatin1(name));
  };
  item(m_flyerMenu, "removeFlyerTopAction", QStringLiteral("elimina immagine top volantino"), QStringLiteral("IMG_TOP"));
  item(m_flyerMenu, "removeFlyerBottomAction", QStringLiteral("elimina immagine bottom volantino"),
       QStringLiteral("IMG_BOTTOM"));
  item(m_cardMenu, "removeCardBackgroundAction", QStringLiteral("elimina immagine cartellino"), QStringLiteral("IMG_CART"));
  item(m_cardMenu, "removeBibTopAction", QStringLiteral("elimina immagine top pettorale"), QStringLiteral("IMG_TOP_P"));
  item(m_cardMenu, "removeBibBackgroundAction", QStringLiteral("elimina immagine sfondo pettorale"),
       QStringLiteral("IMG_SFON_P"));
}

// The field name is kept in the "pictureField" property for PictureField. The event filter sends
// left double clicks to OnPictureDoubleClick. The frame takes the first empty slot of m_pictures,
// and ShowPictures, OnRemovePicture and eventFilter only reach frames registered there.
QLabel* Gara::MakePicture(QWidget* parent, const char* name, const char* field, QMenu* menu) {
  auto* p = new QLabel(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setFrameShape(QFrame::Box);
  p->setCursor(Qt::PointingHandCursor);
  p->setContextMenuPolicy(Qt::CustomContextMenu);
  p->installEventFilter(this);
  p->setProperty("pictureField", QString::fromLatin1(field));
  connect(p, &QWidget::customContextMenuRequested, this, [this, p, menu](const QPoint& pos) {
    if (IsEditing()) menu->exec(p->mapToGlobal(pos));
  });
  for (auto& slot : m_pictures) {
    if (!slot.frame) {
      slot = {p, field, menu};
      break;
    }
  }
  return p;
}

// Null for a field that no bracket or group box was made for.
QLineEdit* Gara::FieldEdit(const QString& field) const {
  auto it = m_fieldEdits.find(field);
  return it == m_fieldEdits.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- opening and modes

void Gara::FormInitialize() {
  // lDesignRep copies LDESIGN from the shared values, and stays false when there are none.
  lDesignRep = m_ctx.values ? m_ctx.values->LDESIGN : false;
  ShowRecord();
  const long long id = oDbfElencoGare.Integer("ID_GARA");
  // Publishes the current race's rules file path in the shared values.
  if (m_ctx.values) m_ctx.values->CLINKREGOLAMENTO = RulesFilePath(m_ctx.programDir, id);
  LoadRules(id);
  // The counter's working copy, read now; "Salva" of a new race issues from it.
  m_counter = std::make_unique<IdCounter>(m_settings, "UltimaGara");
  nUltimaGara = m_counter->last();
  SetEditMode(false);
  FillTypes();
  // The route map of the race the list made current.
  if (m_ctx.values) ShowPicture(m_routePicture, QString::fromStdString(m_ctx.values->IPERCORSO));
  m_pages->setCurrentWidget(m_racePage);
}

// Edit mode is the dataset's state, not a flag of its own, so a successful Post or a Cancel ends
// it by itself.
bool Gara::IsEditing() const {
  return oDbfElencoGare.state() == Dataset::State::kInsert || oDbfElencoGare.state() == Dataset::State::kEdit;
}

// Only the listed group boxes follow the mode. The route map and the sponsor page stay enabled,
// and their handlers check IsEditing instead. The code box is always read-only, since ID_GARA is
// issued at save. Modifica, Cancella and the flyer are switched off here in both modes;
// SetViewButtons turns them back on in view mode.
void Gara::SetEditMode(bool editing) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_raceBox, m_rulesBox, m_menBox, m_womenBox, m_groupsBox, m_trophyBox})
    w->setEnabled(editing);
  m_codeEdit->setEnabled(false);
  m_newButton->setEnabled(!editing && oDbfElencoGare.IsOpen());
  m_editButton->setEnabled(false);
  m_deleteButton->setEnabled(false);
  m_flyerButton->setEnabled(false);
  m_cancelButton->setEnabled(editing);
  m_saveButton->setEnabled(editing);
  if (editing) {
    m_pages->setCurrentWidget(m_racePage);
    m_nameEdit->setFocus();
  }
}

// Does nothing while editing, so it cannot re-enable Modifica or Cancella during an edit.
void Gara::SetViewButtons(bool hasRows) {
  if (IsEditing()) return;
  m_editButton->setEnabled(hasRows);
  m_deleteButton->setEnabled(hasRows);
  m_flyerButton->setEnabled(hasRows);
}

// 0 when the race table is closed, so the view buttons then stay off.
int Gara::ListRows() { return oDbfElencoGare.IsOpen() ? static_cast<int>(oDbfElencoGare.Count()) : 0; }

// Load copies the bound fields into the widgets. The code and fee are not bound, so they are set
// by hand below, followed by the trophy name and the pictures.
void Gara::ShowRecord() {
  if (oDbfElencoGare.IsOpen()) m_form->Load();
  // A count, bound or score of 0 means "none": the box stays empty, so what
  // is typed into it is the whole number (an empty box stores 0).
  for (const auto& [field, edit] : m_fieldEdits)
    if (edit->validator() && edit->text() == QLatin1String("0")) edit->clear();
  // The code shows only when positive: a record just appended by OnNew shows an empty box until
  // "Salva" issues its identifier.
  const long long id = oDbfElencoGare.Integer("ID_GARA");
  m_codeEdit->setText(id > 0 ? QString::number(id) : QString());
  // !(fee >= 0) is also true for NaN, so a NaN, a negative or an oversized fee shows as "0,00";
  // 12.5 shows as "12,50".
  double fee = oDbfElencoGare.Number("COSTOISCR");
  if (!(fee >= 0) || fee > kMaxFee) fee = 0;
  m_feeEdit->setText(QString::fromStdString(FormatFee(fee)));
  ShowTrophyName();
  ShowPictures();
}

// A race with ID_TROFEO 0, or a trophy no longer found, shows an empty box.
void Gara::ShowTrophyName() {
  // The trophy's name as it is now (it may have been renamed since it was
  // given to the race), looked up by identifier in the file as it is.
  QString name;
  const long long id = oDbfElencoGare.Integer("ID_TROFEO");
  if (id != 0 && oDbfTrofeo.IsOpen()) {
    // FindFirst returns the matching record number, with 0 meaning no match.
    uint32_t r = oDbfTrofeo.FindFirst(Expr::Compare("ID_TROFEO", Expr::Op::kEq, Value(id)));
    if (r != 0 && oDbfTrofeo.GoTo(r).ok()) name = QString::fromStdString(oDbfTrofeo.Text("TROFEO"));
  }
  m_trophyEdit->setText(name);
}

QString Gara::PictureField(QLabel* frame) { return frame ? frame->property("pictureField").toString() : QString(); }

// Holds the resolved file only when ShowPicture could load it, and is empty otherwise.
QString Gara::PictureFile(QLabel* frame) const { return frame ? frame->property("pictureFile").toString() : QString(); }

// The stored path is resolved against the program folder by FindPictureFile. The route keeps its
// unscaled pixmap in m_routePixmap, so the fit check box can redraw it without reading the file
// again. The other frames get a copy scaled into the frame, keeping the aspect ratio.
void Gara::ShowPicture(QLabel* frame, const QString& stored) {
  const std::string file = FindPictureFile(stored.toStdString(), m_ctx.programDir);
  QPixmap pix = ReadPicture(file);
  frame->setProperty("pictureFile", pix.isNull() ? QString() : QString::fromStdString(file));
  if (frame == m_routePicture) {
    m_routePixmap = pix;
    RenderRoute();
    return;
  }
  if (pix.isNull()) {
    frame->clear();
  } else {
    frame->setPixmap(pix.scaled(frame->size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
}

// Each registered frame is drawn from its own field of the current record.
void Gara::ShowPictures() {
  for (const Picture& p : m_pictures)
    ShowPicture(p.frame, QString::fromStdString(oDbfElencoGare.Text(p.field)));
}

// Unchecked, the route shows at full size from the top left corner, so a larger map shows only its
// top-left part.
void Gara::RenderRoute() {
  if (m_routePixmap.isNull()) {
    m_routePicture->clear();
  } else if (m_fitRouteCheck->isChecked()) {
    m_routePicture->setPixmap(
        m_routePixmap.scaled(m_routePicture->size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    m_routePicture->setPixmap(m_routePixmap);  // its own size, cut at the frame
  }
}

// clear() would also drop the combo's text, so what was typed or loaded is kept and put back after
// the refill.
void Gara::FillTypes() {
  const QString typed = m_typeCombo->currentText();
  m_typeCombo->clear();
  if (oDbfTipoGara.IsOpen())
    for (const auto& row : oDbfTipoGara.Values({"TIPOGARA"}))
      m_typeCombo->addItem(QString::fromStdString(row[0].text()));
  m_typeCombo->setCurrentText(typed);
}

// Clearing first means that a missing, oversized or unreadable file leaves an empty page, in Arial
// 8, rather than the previous race's rules. The file is found from the program folder and the race
// identifier by RulesFilePath.
void Gara::LoadRules(long long id) {
  m_rulesEdit->clear();
  m_rulesEdit->setCurrentCharFormat(RulesFormat());
  const QString file = QString::fromStdString(RulesFilePath(m_ctx.programDir, id));
  const QFileInfo info(file);
  if (!info.isFile() || info.size() > kMaxRulesBytes) return;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = f.readAll();
  // A damaged file or one that is not RTF gives the text that can be read.
  report::ToTextDocument(rtf::Read(std::string_view(bytes.constData(), size_t(bytes.size()))), m_rulesEdit->document());
}

// mkpath creates the rules folder if needed. The page is cloned so that ApplyRulesDefaults does
// not change what is on screen. The write is atomic, and a failure names the target file.
Status Gara::SaveRules(long long id) {
  const std::string file = RulesFilePath(m_ctx.programDir, id);
  QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath());
  std::unique_ptr<QTextDocument> doc(m_rulesEdit->document()->clone());
  ApplyRulesDefaults(doc.get());
  const std::string bytes = rtf::Write(report::FromTextDocument(*doc));
  Status st = WriteFileAtomically(m_ctx.archive->env(), file, bytes);
  if (!st.ok()) return Status::IOError("Regolamento non salvato in " + file + ": " + st.message());
  return st;
}

// ---------------------------------------------------------------- actions

void Gara::OnNew() {
  // Append puts the dataset in insert state, which is edit mode. lNuovaGara makes OnSave issue an
  // identifier, and m_issuedId 0 means none has been issued yet.
  if (IsEditing() || !oDbfElencoGare.IsOpen()) return;
  Status st = oDbfElencoGare.Append();
  if (!st.ok()) {
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  lNuovaGara = true;
  m_issuedId = 0;
  SetEditMode(true);
  // The blank record and an empty rules page: another race's rules, name
  // and place are never saved and mailed as this race's without a word.
  ShowRecord();
  m_rulesEdit->clear();
  m_rulesEdit->setCurrentCharFormat(RulesFormat());
  // The snapshot is taken after the blank record is shown, so MayDropEdit only asks about what the
  // user typed.
  m_shownAtEdit = FormSnapshot();
}

void Gara::OnEdit() {
  // RecNo 0 means there is no current race to edit.
  if (IsEditing() || oDbfElencoGare.RecNo() == 0) return;
  Status st = oDbfElencoGare.Edit();
  if (!st.ok()) {
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  SetEditMode(true);
  ShowRecord();  // the record as it is in the file now
  m_shownAtEdit = FormSnapshot();
}

void Gara::OnDelete() {
  if (IsEditing() || oDbfElencoGare.RecNo() == 0) return;
  if (!m_ctx.messages->Question(this, QStringLiteral("Cancellare la gara selezionata?"))) return;
  // The registrations table is checked before anything is deleted.
  if (!oDbfIscritti.IsOpen()) {
    // Without the registrations nobody can tell whether the race may go.
    m_ctx.messages->Alert(this, ui::kArchivioInUso);
    return;
  }
  const long long id = oDbfElencoGare.Integer("ID_GARA");
  // The registrations as they are in the file now: another workstation may
  // have registered someone since this window opened.
  if (oDbfIscritti.FindFirst(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(id))) != 0) {
    m_ctx.messages->Info(this, QStringLiteral("La gara non può essere cancellata sono presenti atleti iscritti"));
    return;
  }
  Status st = oDbfElencoGare.Delete();
  if (!st.ok()) {
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  // Deleting the last record leaves the table at its end; GoTop makes the first race current, so
  // the window has a race to show.
  if (oDbfElencoGare.Eof()) oDbfElencoGare.GoTop();
  // Everything shows the race that is current now, so its rules are the
  // ones a later "Salva" writes back.
  const long long now = oDbfElencoGare.Integer("ID_GARA");
  ShowRecord();
  if (m_ctx.values) {
    m_ctx.values->CLINKREGOLAMENTO = RulesFilePath(m_ctx.programDir, now);
    m_ctx.values->IPERCORSO = oDbfElencoGare.Text("PERCORSO");
  }
  LoadRules(now);
  SetViewButtons(ListRows() > 0);
}

// Joins every child widget's text, check state (as 0 or 1) or label property, in findChildren
// order, then the rules page as HTML. The 0x1F separator keeps "ab","c" apart from "a","bc". Two
// equal snapshots mean nothing visible has changed since the edit began.
QString Gara::FormSnapshot() const {
  QStringList parts;
  for (const QObject* o : findChildren<QWidget*>()) {
    if (auto* e = qobject_cast<const QLineEdit*>(o)) parts << e->text();
    else if (auto* p = qobject_cast<const QPlainTextEdit*>(o)) parts << p->toPlainText();
    else if (auto* c = qobject_cast<const QComboBox*>(o)) parts << c->currentText();
    else if (auto* b = qobject_cast<const QAbstractButton*>(o); b && b->isCheckable()) parts << QString::number(b->isChecked());
    else if (auto* l = qobject_cast<const QLabel*>(o)) parts << l->property("picturePath").toString();
  }
  parts << m_rulesEdit->toHtml();
  return parts.join(QChar(0x1f));
}

bool Gara::MayDropEdit() {
  // What was typed is not thrown away without asking.
  return FormSnapshot() == m_shownAtEdit ||
         m_ctx.messages->Question(this, QStringLiteral("Annullare le modifiche alla gara? Quanto scritto andrà perso."));
}

// Cancel ends the insert or edit before SetViewButtons runs, which would otherwise return at once
// because IsEditing is still true. lNuovaGara and m_issuedId are reset, so the next "Nuova" starts
// afresh.
void Gara::OnCancel() {
  if (!IsEditing()) return;
  if (!MayDropEdit()) return;
  oDbfElencoGare.Cancel();
  lNuovaGara = false;
  m_issuedId = 0;
  SetEditMode(false);
  SetViewButtons(ListRows() > 0);
  // The stored race again, its rules included: text typed and dropped here
  // must not reach a rules file at a later "Salva".
  ShowRecord();
  LoadRules(oDbfElencoGare.Integer("ID_GARA"));
}

// The checks run in this order: fee, then date, then the two times. Each refusal shows the race
// page, puts the cursor on the field to correct and stores nothing.
void Gara::OnSave() {
  if (!IsEditing()) return;
  const auto fee = ParseFee(m_feeEdit->text().toStdString());
  if (!fee) {
    m_ctx.messages->Alert(this, QStringLiteral("Costo iscrizione non valido: scrivere l'importo come 999.999,99"));
    m_pages->setCurrentWidget(m_racePage);
    m_feeEdit->setFocus();
    return;
  }
  // A date or time that is none is refused before anything is stored, with
  // the field to mend under the cursor.
  struct Typed {
    QLineEdit* edit;
    bool ok;
    const char* text;
  } const typed[] = {
      {m_dateEdit, m_dateEdit->Value().has_value(), "Data non valida: scrivere la data come gg-mm-aaaa"},
      {m_meetingTimeEdit, m_meetingTimeEdit->Value().has_value(), "Orario ritrovo non valido: scrivere l'orario come hh:mm"},
      {m_startTimeEdit, m_startTimeEdit->Value().has_value(), "Orario partenza non valido: scrivere l'orario come hh:mm"},
  };
  for (const Typed& t : typed) {
    if (t.ok) continue;
    m_ctx.messages->Alert(this, QString::fromUtf8(t.text));
    m_pages->setCurrentWidget(m_racePage);
    t.edit->setFocus();
    return;
  }
  Status st = m_form->Store();
  // The fee is written from its parsed value, e.g. "1.234,50" as 1234.5, because the fee box is
  // not bound.
  if (st.ok()) st = oDbfElencoGare.Set("COSTOISCR", Value(*fee));
  // An emptied trophy box takes the race out of its trophy; other text
  // typed there changes nothing.
  if (st.ok() && m_trophyEdit->text().trimmed().isEmpty()) {
    st = oDbfElencoGare.Set("ID_TROFEO", Value(0));
    if (st.ok()) st = oDbfElencoGare.Set("TROFEO", Value(std::string()));
  }
  // m_issuedId is only reset after a successful save, a cancel or a new race. If Post fails after
  // Issue, a second "Salva" reuses the same identifier instead of taking another.
  if (st.ok() && lNuovaGara && m_issuedId == 0) {
    // Issued now, under the settings lock and above every identifier in the
    // table, so another workstation's race saved meanwhile is never doubled.
    st = m_counter->Issue(static_cast<long long>(oDbfElencoGare.HighestValue("ID_GARA")), &m_issuedId);
    if (st.ok()) nUltimaGara = m_issuedId;
  }
  // Set again on every attempt for a new race, from the identifier issued once.
  if (st.ok() && lNuovaGara) st = oDbfElencoGare.Set("ID_GARA", Value(m_issuedId));
  if (st.ok()) st = oDbfElencoGare.Post();
  if (!st.ok()) {
    // Nothing stored: the window stays in edit mode with what was typed.
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  lNuovaGara = false;
  m_issuedId = 0;
  const long long id = oDbfElencoGare.Integer("ID_GARA");
  // Publishes the saved race's rules path and route for other windows reading the shared values.
  if (m_ctx.values) {
    m_ctx.values->CLINKREGOLAMENTO = RulesFilePath(m_ctx.programDir, id);
    m_ctx.values->IPERCORSO = oDbfElencoGare.Text("PERCORSO");
  }
  // Written only after Post, under the final identifier, so a new race's rules file carries its
  // issued number.
  st = SaveRules(id);
  if (!st.ok()) {
    // The race is stored, its rules are not: back to editing it, so "Salva"
    // can be pressed again once the folder is writable.
    ui::ReportFailure(st, *m_ctx.messages, this);
    // If reopening the record fails as well, the code goes on to view mode below.
    if (oDbfElencoGare.Edit().ok()) {
      SetEditMode(true);
      ShowRecord();
      return;
    }
  }
  // SetEditMode runs before SetViewButtons; a row certainly exists now, hence true.
  SetEditMode(false);
  SetViewButtons(true);
  ShowRecord();
}

void Gara::OnPrintFlyer() {
  // Printing only in view mode, with a report engine available; the race's values are read before
  // the filter changes the table.
  if (IsEditing() || !oDbfElencoGare.IsOpen() || !m_ctx.reports) return;
  const long long id = oDbfElencoGare.Integer("ID_GARA");
  const std::string trofeo = oDbfElencoGare.Text("TROFEO");
  const std::string nome = oDbfElencoGare.Text("NOME");
  // The template finds the race table showing this race only.
  const Dataset::SavedState saved = oDbfElencoGare.SaveState();
  (void)oDbfElencoGare.SetFilter(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(id)));
  // Names of the mail's body and closing files, read from the FILES section of the settings; both
  // are empty when missing.
  const std::string bodyFile = m_settings.ReadText("FILES", "cFileBodyVolantino", "");
  const std::string closingFile = m_settings.ReadText("FILES", "cFileBottomVolantino", "");
  if (m_ctx.values) m_ctx.values->CLINKREGOLAMENTO = RulesFilePath(m_ctx.programDir, id);
  // FlyerCopy supplies the PDF copy's title, subject and file; the same file is attached to the
  // mail.
  const PrintCopy copy = FlyerCopy(id, trofeo);
  ReportRequest request{"VolantinoGara", copy.pdfTitle, copy.pdfSubject, copy.pdfFile,
                        ReportSources({&oDbfElencoGare, &oDbfTipoGara, &oDbfTrofeo, &oDbfTrofei, &oDbfAtleti,
                                       &oDbfIscritti})};
  const bool printed = m_ctx.reports->Print(this, request);
  oDbfElencoGare.RestoreState(saved);
  // With no PDF copy there is nothing to attach, so no mail is offered.
  if (!printed) {
    m_ctx.messages->Alert(this, kPdfCopyMissing);
    return;
  }
  if (!m_ctx.messages->Question(this, QStringLiteral("Vuoi inviare il volantino agli atleti?"))) return;
  // The recipients are every athlete in oDbfAtleti, built by AllAthletesRecipients.
  const std::string recipients = AllAthletesRecipients(oDbfAtleti);
  if (m_ctx.mailer)
    m_ctx.mailer->InviaMail(FlyerMailSubject(trofeo), recipients, bodyFile, FlyerMailBodyFromEditor(nome), closingFile,
                            copy.pdfFile, this);
}

void Gara::OnRaceTypes() {
  {
    // The dialog is destroyed at the end of the block, before the combo is refilled from
    // oDbfTipoGara.
    TipoGara dlg(m_ctx, this);
    dlg.exec();
  }
  FillTypes();  // the types just added can be picked at once
}

void Gara::OnTrophies() {
  // The trophies' room's window, opened by the shell.
  (void)ui::OpenWindow("GestioneTrofei", m_ctx, this);
  // The refresh makes trophies added in that window show up in the list.
  m_trophyList->Refresh();
}

// The "..." button only switches to the trophy page; the choice itself is the double click handled
// by OnTrophyChosen.
void Gara::OnPickTrophy() {
  m_pages->setCurrentWidget(m_trophyPage);
  m_trophyList->view()->setFocus();
}

void Gara::OnTrophyChosen() {
  // Needs edit mode and a current row in the trophy list.
  if (!IsEditing() || !oDbfTrofei.IsOpen() || oDbfTrofei.RecNo() == 0) return;
  const long long id = oDbfTrofei.Integer("ID_TROFEO");
  const std::string name = oDbfTrofei.Text("TROFEO");
  // Into the race being edited: it reaches the table at "Salva" only.
  Status st = oDbfElencoGare.Set("ID_TROFEO", Value(id));
  if (st.ok()) st = oDbfElencoGare.Set("TROFEO", Value(name));
  if (!st.ok()) {
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  m_trophyEdit->setText(QString::fromStdString(name));
  m_pages->setCurrentWidget(m_racePage);
}

void Gara::OnTrophyFilterToggled() { m_trophyList->SetFilterRowVisible(m_trophyFilterCheck->isChecked()); }

void Gara::OnFitRouteToggled() { RenderRoute(); }

// The dialog starts in the Percorsi folder under the program folder. Canonical paths resolve links
// and "..", so StoredPicturePath can tell whether the file lies inside the program folder. When
// canonicalFilePath is empty, the path as given is used. The field comes from the frame's
// "pictureField" property.
void Gara::OnPictureDoubleClick(QLabel* frame) {
  if (!IsEditing() || !frame) return;
  ui::FileDialogRequest req;
  req.caption = QStringLiteral("Scegli immagine");
  req.folder = QDir(QString::fromStdString(m_ctx.programDir)).filePath(QStringLiteral("Percorsi"));
  req.filter = QStringLiteral("Immagini (*.jpg *.jpeg *.png *.bmp *.gif)");
  const QString picked = m_ctx.files->OpenFile(this, req);
  if (picked.isEmpty()) return;
  // Stored relative to the program folder when it lies inside it.
  QString dir = QString::fromStdString(m_ctx.programDir);
  QString file = picked;
  if (const QString c = QFileInfo(dir).canonicalFilePath(); !c.isEmpty()) dir = c;
  if (const QString c = QFileInfo(picked).canonicalFilePath(); !c.isEmpty()) file = c;
  const std::string stored = StoredPicturePath(file.toStdString(), dir.toStdString());
  Status st = oDbfElencoGare.Set(PictureField(frame).toStdString(), Value(stored));
  if (!st.ok()) {
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  ShowPicture(frame, QString::fromStdString(stored));
}

// Clears the field in the record being edited, then empties every registered frame bound to that
// field.
void Gara::OnRemovePicture(const QString& field) {
  if (!IsEditing()) return;
  Status st = oDbfElencoGare.Set(field.toStdString(), Value(std::string()));
  if (!st.ok()) {
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  for (const Picture& p : m_pictures)
    if (field == QLatin1String(p.field)) ShowPicture(p.frame, QString());
}

// Only left double clicks on registered frames are consumed; every other event continues to
// QDialog.
bool Gara::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (const Picture& p : m_pictures) {
      if (watched == p.frame && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OnPictureDoubleClick(p.frame);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Closing during an edit needs MayDropEdit's consent; if the user refuses, the window stays open
// and the edit stays open. The destructor cancels whatever edit remains.
void Gara::closeEvent(QCloseEvent* event) {
  if (IsEditing() && !MayDropEdit()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void Gara::keyPressEvent(QKeyEvent* event) {
  // Esc would close the window and drop what is being typed: only "Annulla" drops it.
  if (event->key() == Qt::Key_Escape && IsEditing()) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace cm
