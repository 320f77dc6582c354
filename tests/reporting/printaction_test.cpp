// The print action: its steps in order, the preview before the PDF copy,
// the PDF's document information as pdfinfo reads it, the designer in
// report design mode (no PDF until printed from it), templates that are
// missing or do not parse, running headers and footers with page numbers,
// pictures that are missing, and the real preview window in Italian.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "reporting/preparedreport.h"
#include "reporting/previewdialog.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportdesigner.h"
#include "reporting/reportsession.h"
#include "reporting/reportui.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/reporting/season.h"
#include "ui/messages.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

QString PreviewTitle() { return QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"); }

class PrintActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    season.FillAll();
    ctx.programDir = season.dir();
    ctx.archive = &season.archive();
    ctx.clock = &clock;
    ctx.messages = &messages;
    ctx.values = &values;
    values.LDESIGN = false;
    ASSERT_TRUE(gruppi.Open({{"NOME_GRUPP", "NOME_GRUPP"}}).ok());
    ASSERT_TRUE(atleti.Open({{"ID_GRUPPO", "ID_GRUPPO"}}).ok());
    ASSERT_TRUE(atleti.SetScope(Value(gruppi.Integer("ID_GRUPPO"))).ok());
  }

  ReportRequest Request(const std::string& name, const std::string& pdf = "PDF\\Classifiche\\Gruppi.pdf") {
    return ReportRequest{name, "Elenco gruppi", "Societ\u00e0 sportive", pdf, ReportSources({&gruppi, &atleti})};
  }
  std::string Pdf(const std::string& rel = "PDF/Classifiche/Gruppi.pdf") { return season.dir() + "/" + rel; }
  void WriteTemplate(const std::string& name, const std::string& text) {
    test::WriteFile(season.dir() + "/Reports/" + name + ".html", text);
  }

  test::Season season;
  FixedClock clock{Date{2015, 3, 5}};
  ui::ScriptedMessages messages;
  AppValues values;
  ui::AppContext ctx;
  report::ScriptedReportUi ui;
  QtReportEngine engine{ctx, &ui};
  Dataset gruppi{season.archive(), season.Archivi("Gruppi.dbf")};
  Dataset atleti{season.archive(), season.Archivi("Atleti.dbf")};
};

TEST_F(PrintActionTest, PreviewInItalianThenThePdfCopyWithItsDocumentInformation) {
  const QString english = PreviewTitle();
  bool pdfDuringPreview = true;
  QString titleDuringPreview;
  QString bodyDuringPreview;
  ui.onPreview = [&](const report::PreparedReport& r) {
    pdfDuringPreview = fs::exists(Pdf());
    titleDuringPreview = PreviewTitle();
    bodyDuringPreview = r.BodyText();
  };
  ASSERT_TRUE(engine.Print(nullptr, Request("ElencoGruppi")));
  EXPECT_EQ(ui.previews, 1);
  EXPECT_EQ(ui.designs, 0);
  EXPECT_TRUE(messages.Boxes().empty()) << messages.Texts().join(" | ").toStdString();
  // The language resource is Qt's Italian, loaded for the action only.
  EXPECT_EQ(titleDuringPreview, QStringLiteral("Anteprima di stampa"));
  EXPECT_EQ(PreviewTitle(), english);
  // The file is written after the preview closes, from what it showed.
  EXPECT_FALSE(pdfDuringPreview);
  EXPECT_TRUE(bodyDuringPreview.contains(QStringLiteral("Podisti del Garda")));
  ASSERT_TRUE(fs::exists(Pdf()));
  const auto info = test::PdfInfo(Pdf());
  EXPECT_EQ(info.at("Title"), "Elenco gruppi");
  EXPECT_EQ(info.at("Subject"), "Societ\u00e0 sportive");
  EXPECT_EQ(info.at("Author"), "Corrimeta");
  EXPECT_EQ(info.at("Creator"), "Corrimeta");
  EXPECT_NE(info.at("Page size").find("(A4)"), std::string::npos) << info.at("Page size");
  // No temporary file is left beside it.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(season.dir() + "/PDF/Classifiche")) files.push_back(e.path().filename());
  EXPECT_EQ(files, (std::vector<std::string>{"Gruppi.pdf"}));
  // The views are as the window left them.
  EXPECT_TRUE(atleti.HasScope());
  EXPECT_EQ(gruppi.Text("NOME_GRUPP"), "Atletica Valpolicella");
}

TEST_F(PrintActionTest, NoPdfCopyWhenNoneIsAskedForAndFoldersAreMadeWhenMissing) {
  ASSERT_TRUE(engine.Print(nullptr, Request("ElencoGruppi", "")));
  EXPECT_EQ(ui.previews, 1);
  EXPECT_FALSE(fs::exists(Pdf()));
  ASSERT_TRUE(engine.Print(nullptr, Request("ElencoGruppi", "PDF/Nuova/Cartella/g.pdf")));
  EXPECT_TRUE(fs::exists(Pdf("PDF/Nuova/Cartella/g.pdf")));
  // A PDF that cannot be written (its folder is a file) is told.
  test::WriteFile(Pdf("PDF/Bloccato"), "un file, non una cartella");
  EXPECT_FALSE(engine.Print(nullptr, Request("ElencoGruppi", "PDF/Bloccato/g.pdf")));
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
}

TEST_F(PrintActionTest, APdfCopyOutsideThePdfTreeIsRefusedAndNothingIsWritten) {
  const std::string outside = season.dir() + "/fuori.pdf";
  for (const std::string& target : {std::string("PDF/../fuori.pdf"), outside, std::string("Archivi/fuori.pdf")}) {
    messages.Clear();
    EXPECT_FALSE(engine.Print(nullptr, Request("ElencoGruppi", target))) << target;
    ASSERT_EQ(messages.Boxes().size(), 1u) << target;
    EXPECT_EQ(messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(season.dir() + "/Archivi/fuori.pdf"));
}

TEST_F(PrintActionTest, TemplatesThatAreMissingOrDoNotParseStopTheAction) {
  WriteTemplate("Rotto", "<html>{{#GRUPPI.rows}}{{NOME_GRUPP}}</html>");
  WriteTemplate("Sbilanciato", "<!--INTESTAZIONE-->{{#LUOMINI}}<!--/INTESTAZIONE-->{{/LUOMINI}}");
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"NonEsiste", "Modello di stampa non trovato"},
               {"Rotto", "non \u00e8 valido"},
               {"Sbilanciato", "non \u00e8 valido"},
               {"../Archivi/Gruppi", "non valido"}};
  for (bool design : {false, true}) {
    values.LDESIGN = design;
    for (const auto& c : cases) {
      messages.Clear();
      EXPECT_FALSE(engine.Print(nullptr, Request(c.name))) << c.name;
      ASSERT_EQ(messages.Boxes().size(), 1u) << c.name;
      EXPECT_EQ(messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
      EXPECT_TRUE(messages.Boxes()[0].text.contains(QString::fromUtf8(c.message)))
          << messages.Boxes()[0].text.toStdString();
    }
  }
  EXPECT_EQ(ui.previews, 0);
  EXPECT_EQ(ui.designs, 0);
  EXPECT_FALSE(fs::exists(Pdf()));
}

TEST_F(PrintActionTest, DesignModeWritesThePdfAfterTheDesignerClosesFromTheSavedTemplate) {
  values.LDESIGN = true;
  bool pdfWhileOpen = true;
  bool designerRan = false;
  std::vector<std::string> problemsShown;
  int pagesShown = 0;
  ui.onDesign = [&](QWidget*, report::ReportSession& session) {
    designerRan = true;
    report::ReportDesigner designer(session);
    designer.show();
    pagesShown = designer.ShownPages();
    EXPECT_EQ(designer.m_problemList->count(), 0);
    // An edit that names an unknown field: shown empty, listed by name.
    designer.m_sourceEdit->setPlainText(designer.m_sourceEdit->toPlainText().replace(
        QStringLiteral("<h1>Elenco gruppi</h1>"), QStringLiteral("<h1>Elenco gruppi {{GRUPPI.NOME}}modificato</h1>")));
    designer.Refresh();
    for (int i = 0; i < designer.m_problemList->count(); ++i)
      problemsShown.push_back(designer.m_problemList->item(i)->text().toStdString());
    // A source that does not parse keeps the last rendering and says why.
    const QString good = designer.m_sourceEdit->toPlainText();
    designer.m_sourceEdit->setPlainText(good + QStringLiteral("{{#GRUPPI.rows}}"));
    designer.Refresh();
    EXPECT_FALSE(designer.m_messageLabel->text().isEmpty());
    EXPECT_EQ(designer.ShownPages(), pagesShown);
    designer.m_sourceEdit->setPlainText(good);
    QTest::mouseClick(designer.m_saveButton, Qt::LeftButton);
    QTest::mouseClick(designer.m_printButton, Qt::LeftButton);
    // An edit left unsaved reaches neither the file nor the copy.
    designer.m_sourceEdit->setPlainText(good + QStringLiteral("<p>non salvato</p>"));
    pdfWhileOpen = fs::exists(Pdf());
    messages.Answer(false);  // "Salvare le modifiche al modello di stampa?"
    designer.close();
  };
  ASSERT_TRUE(engine.Print(nullptr, Request("ElencoGruppi")));
  ASSERT_TRUE(designerRan);
  EXPECT_EQ(ui.designs, 1);
  EXPECT_EQ(ui.previews, 1);  // from the designer's "Stampa" only
  EXPECT_GE(pagesShown, 1);
  EXPECT_EQ(problemsShown, (std::vector<std::string>{"GRUPPI.NOME"}));
  EXPECT_FALSE(pdfWhileOpen);
  // "Salva" wrote the edited template, which the PDF shows; the unsaved edit is in neither.
  const std::string saved = test::ReadFile(season.dir() + "/Reports/ElencoGruppi.html");
  EXPECT_NE(saved.find("{{GRUPPI.NOME}}"), std::string::npos);
  EXPECT_EQ(saved.find("non salvato"), std::string::npos);
  ASSERT_TRUE(fs::exists(Pdf()));
  EXPECT_EQ(test::PdfInfo(Pdf()).at("Subject"), "Societ\u00e0 sportive");
  const std::string text = test::PdfText(Pdf());
  EXPECT_NE(text.find("Elenco gruppi modificato"), std::string::npos);
  EXPECT_EQ(text.find("non salvato"), std::string::npos);

  // Closed without printing: the copy is still written, from the saved template.
  fs::remove(Pdf());
  designerRan = false;
  ui.onDesign = [&](QWidget*, report::ReportSession& session) {
    designerRan = true;
    report::ReportDesigner designer(session);
    designer.show();
    designer.close();
  };
  ASSERT_TRUE(engine.Print(nullptr, Request("ElencoGruppi")));
  ASSERT_TRUE(designerRan);
  ASSERT_TRUE(fs::exists(Pdf()));
  EXPECT_NE(test::PdfText(Pdf()).find("Elenco gruppi modificato"), std::string::npos);
}

TEST_F(PrintActionTest, DesignerAsksToSaveAnEditedTemplateWhenClosed) {
  values.LDESIGN = true;
  const std::string before = test::ReadFile(season.dir() + "/Reports/ElencoGruppi.html");
  for (bool answer : {false, true}) {
    messages.Clear();
    messages.Answer(answer);
    ui.onDesign = [&](QWidget*, report::ReportSession& session) {
      report::ReportDesigner designer(session);
      designer.show();
      designer.m_sourceEdit->appendPlainText(QStringLiteral("<p>aggiunta</p>"));
      QTest::mouseClick(designer.m_closeButton, Qt::LeftButton);
      EXPECT_FALSE(designer.isVisible());
    };
    ASSERT_TRUE(engine.Print(nullptr, Request("ElencoGruppi", "")));
    ASSERT_EQ(messages.Boxes().size(), 1u);
    EXPECT_EQ(messages.Boxes()[0].text, QStringLiteral("Salvare le modifiche al modello di stampa?"));
    const std::string now = test::ReadFile(season.dir() + "/Reports/ElencoGruppi.html");
    EXPECT_EQ(now != before, answer);
  }
}

TEST_F(PrintActionTest, RunningHeaderAndFooterCarryPageNumberAndCount) {
  WriteTemplate("Lungo",
                "<!--INTESTAZIONE--><p>Testata {{GRUPPI.NOME_GRUPP}} del {{OGGI}}</p><!--/INTESTAZIONE-->"
                "{{! collega ATLETI a GRUPPI per ID_GRUPPO }}"
                "{{#GRUPPI.rows}}{{#ATLETI.rows}}<p style=\"margin-bottom: 400px\">Atleta {{NOMINATIVO}}</p>"
                "{{/ATLETI.rows}}{{/GRUPPI.rows}}"
                "<!--PIEDE--><p>Foglio {{PAGINA}} / {{PAGINE}}</p><!--/PIEDE-->");
  int pages = 0;
  bool problemsChecked = false;
  ui.onPreview = [&](const report::PreparedReport& r) {
    pages = r.PageCount();
    for (int i = 0; i < r.PageCount(); ++i) {
      EXPECT_NE(r.FooterHtml(i).find("Foglio " + std::to_string(i + 1) + " / " + std::to_string(r.PageCount())),
                std::string::npos);
      EXPECT_NE(r.HeaderHtml(i).find("Testata Atletica Valpolicella del 05-03-2015"), std::string::npos);
    }
    EXPECT_TRUE(r.Problems().empty());
    problemsChecked = true;
  };
  ASSERT_TRUE(engine.Print(nullptr, Request("Lungo", "PDF/lungo.pdf")));
  EXPECT_EQ(ui.previews, 1);
  EXPECT_TRUE(problemsChecked);
  ASSERT_GE(pages, 3);
  EXPECT_EQ(test::PdfInfo(Pdf("PDF/lungo.pdf")).at("Pages"), std::to_string(pages));
  // Every page, read back from the PDF, has its own number and the count.
  for (int i = 1; i <= pages; ++i) {
    const std::string text = test::PdfText(Pdf("PDF/lungo.pdf"), i, i);
    EXPECT_NE(text.find("Foglio " + std::to_string(i) + " / " + std::to_string(pages)), std::string::npos) << text;
    EXPECT_NE(text.find("Testata Atletica Valpolicella"), std::string::npos);
  }
  const std::string all = test::PdfText(Pdf("PDF/lungo.pdf"));
  for (const char* name : {"Rossi Mario", "Verdi Anna", "Gallo Paolo", "Ricci Elena", "Colombo Davide"})
    EXPECT_NE(all.find(name), std::string::npos) << name;
}

TEST_F(PrintActionTest, TheCopyOfAListTableHasItsTextAndItsDocumentInformation) {
  // Opaque text and text Qt blends (a colour that is not opaque) alike.
  for (const bool translucent : {false, true}) {
    SCOPED_TRACE(translucent ? "translucent" : "opaque");
    WriteTemplate("Tabella", std::string("<table border=\"1\"><tr><th>Gruppo</th></tr>{{#GRUPPI.rows}}<tr><td") +
                                 (translucent ? " style=\"color: rgba(0, 0, 0, 128)\"" : "") +
                                 ">{{NOME_GRUPP}}</td></tr>{{/GRUPPI.rows}}</table>");
    ASSERT_TRUE(engine.Print(nullptr, Request("Tabella", "PDF/tabella.pdf")));
    EXPECT_NE(test::PdfText(Pdf("PDF/tabella.pdf")).find("Atletica Valpolicella"), std::string::npos);
    EXPECT_EQ(test::PdfInfo(Pdf("PDF/tabella.pdf")).at("Author"), "Corrimeta");
    EXPECT_FALSE(std::filesystem::exists(Pdf("PDF/tabella.pdf.tmp-pagine")));
    EXPECT_FALSE(std::filesystem::exists(Pdf("PDF/tabella.pdf.tmp-info")));
  }
}

TEST_F(PrintActionTest, ACopyNamedAfterARaceWithAccentsIsWrittenUnderItsName) {
  // The names are UTF-8 all the way to the file (on Windows too, where the
  // copy is renamed into place through the OS layer).
  ASSERT_TRUE(engine.Print(nullptr, Request("ElencoGruppi", "PDF\\Citt\u00e0\\Nicol\u00f2 Gara_7.pdf")));
  const std::string copy = Pdf("PDF/Citt\u00e0/Nicol\u00f2 Gara_7.pdf");
  ASSERT_TRUE(fs::exists(fs::path(std::u8string(copy.begin(), copy.end()))));
  EXPECT_EQ(test::PdfInfo(copy).at("Author"), "Corrimeta");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(season.dir() + "/PDF/Citt\u00e0")) files.push_back(e.path().filename());
  EXPECT_EQ(files, (std::vector<std::string>{"Nicol\u00f2 Gara_7.pdf"}));
}

TEST_F(PrintActionTest, TheCopysTextComesInReadingOrder) {
  // Heading, the table's header row, its rows in order, then the footer.
  WriteTemplate("Ordine", "<p>Elenco delle societ&agrave;</p><table border=\"1\"><thead><tr><th>Gruppo</th>"
                          "<th>Citt&agrave;</th></tr></thead>{{#GRUPPI.rows}}<tr><td>{{NOME_GRUPP}}</td><td>x</td></tr>"
                          "{{/GRUPPI.rows}}</table><!--PIEDE--><p>pagina {{PAGINA}} di {{PAGINE}}</p><!--/PIEDE-->");
  ASSERT_TRUE(engine.Print(nullptr, Request("Ordine", "PDF/ordine.pdf")));
  const std::string text = test::PdfRawText(Pdf("PDF/ordine.pdf"));
  ASSERT_FALSE(text.empty());
  std::vector<std::string> names;
  for (gruppi.GoTop(); !gruppi.Eof(); gruppi.Skip()) names.push_back(gruppi.Text("NOME_GRUPP"));
  ASSERT_GE(names.size(), 2u);
  std::vector<std::string> sequence = {"Elenco delle societ\u00e0", "Gruppo"};
  sequence.insert(sequence.end(), names.begin(), names.end());
  sequence.push_back("pagina 1 di 1");
  size_t at = 0;
  for (const std::string& s : sequence) {
    const size_t found = text.find(s, at);
    ASSERT_NE(found, std::string::npos) << "\"" << s << "\" out of order in:\n" << text;
    at = found + s.size();
  }
}

TEST_F(PrintActionTest, MissingPicturesPrintEmptyFramesWithoutAnyMessage) {
  WriteTemplate("Figure",
                "<!--SFONDO:{{GRUPPI.NOME_GRUPP}}.png--><p>Prima</p>"
                "<p><img src=\"Percorsi/non-esiste.jpg\" width=\"200\" height=\"100\"></p>"
                "<p><img src=\"{{GRUPPI.NOME_GRUPP}}\"></p><p style=\"margin-bottom: 0px\"><img src=\"Percorsi/sponsor.png\" width=\"300\"></p>"
                "<p style=\"page-break-before: always; margin-top: 0px\"><!--SFONDO:Percorsi/sponsor.png-->Seconda</p>"
                "<p><img src=\"/dev/zero\"><img src=\"Archivi\"><img src=\"http://example.invalid/x.png\"></p>");
  bool pagesChecked = false;
  ui.onPreview = [&](const report::PreparedReport& r) {
    ASSERT_EQ(r.PageCount(), 2);
    // The first page's background names no picture: none is drawn; the
    // second page's picture fills the top of its text area.
    const QImage first = r.PageImage(0, 50), second = r.PageImage(1, 50);
    EXPECT_EQ(first.pixelColor(324, 30), QColor(Qt::white));
    EXPECT_EQ(second.pixelColor(324, 30), QColor(29, 78, 137));
    pagesChecked = true;
  };
  ASSERT_TRUE(engine.Print(nullptr, Request("Figure", "PDF/figure.pdf")));
  EXPECT_EQ(ui.previews, 1);
  EXPECT_TRUE(pagesChecked);
  EXPECT_TRUE(messages.Boxes().empty());
  EXPECT_EQ(test::PdfInfo(Pdf("PDF/figure.pdf")).at("Pages"), "2");

  report::ImageStore store(QString::fromStdString(season.dir()));
  const QImage frame = report::ImageStore::EmptyFrame();
  std::string spelled = season.picture;
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {QString::fromStdString(season.dir() + "/Percorsi/pipe.png")}), 0);
  struct Case {
    std::string path;
    bool readable;
  } cases[] = {{"Percorsi/sponsor.png", true},
               {season.picture, true},
               {"Percorsi\\sponsor.png", true},
               // The race editor's forms: from the program folder's root, and
               // the whole path without drive with '\' between the parts.
               {"\\Percorsi\\sponsor.png", true},
               {spelled, true},
               {"C:" + spelled, true},
               {"Percorsi/pipe.png", false},
               {"Percorsi/non-esiste.png", false},
               {"", false},
               {"Archivi", false},
               {"/dev/zero", false},
               {"Archivi/Gruppi.dbf", false}};
  for (const auto& c : cases) {
    const QString path = QString::fromStdString(c.path);
    EXPECT_EQ(store.Readable(path), c.readable) << c.path;
    EXPECT_EQ(store.Load(path) == frame, !c.readable) << c.path;
  }
  EXPECT_EQ(store.Load(QStringLiteral("Percorsi/sponsor.png")).size(), QSize(400, 160));
}

TEST_F(PrintActionTest, ThePreviewWindowIsInItalianNotMaximised) {
  std::string error;
  report::ReportSession session(ctx, Request("ElencoGruppi"), ui);
  QString message;
  ASSERT_TRUE(session.LoadTemplate(&message));
  auto prepared = session.Prepare(session.source(), &error);
  ASSERT_NE(prepared, nullptr) << error;
  LanguageResource language(ctx.programDir);
  ASSERT_TRUE(language.loaded());
  bool seen = false;
  // Looks at the modal window once it is up, then closes it, so exec() returns.
  std::function<void(int)> look = [&](int tries) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && tries > 0) {
      QTimer::singleShot(50, [&, tries] { look(tries - 1); });
      return;
    }
    auto* dialog = qobject_cast<report::PreviewDialog*>(modal);
    seen = dialog != nullptr;
    if (dialog) {
      EXPECT_FALSE(dialog->isMaximized());
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Anteprima di stampa"));
      EXPECT_EQ(dialog->m_pageCountLabel->text().trimmed(), QStringLiteral("di %1").arg(prepared->PageCount()));
      EXPECT_EQ(dialog->m_printAction->text(), QStringLiteral("Stampa"));
    }
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
  };
  QTimer::singleShot(0, [&] { look(100); });
  report::DialogReportUi real;
  real.Preview(nullptr, *prepared, nullptr);
  EXPECT_TRUE(seen);
}

// A stop asked at any stage ends the action there: no preview after it, no
// PDF (an earlier copy of that name stays as it was), no message, and the
// window's views as they were.
TEST_F(PrintActionTest, AStopAtAnyStageLeavesNoPdfNoMessageAndTheViewsAsTheyWere) {
  test::WriteFile(Pdf(), "copia precedente");
  const uint32_t gruppiRec = gruppi.RecNo();
  const uint32_t atletiRec = atleti.RecNo();
  const int order = atleti.OrderPosition();
  struct Case {
    QString stage;
    int pages;        // the step that answers "stop"
    int previews;     // previews shown before the stop
  } cases[] = {
      {report::StageReading(), 0, 0},
      {report::StageLayout(), 0, 0},
      {report::StagePreview(), 0, 1},
      {report::StagePdf(), 0, 1},
      {report::StagePdf(), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage.toStdString() + " " + std::to_string(c.pages));
    ui.previews = 0;
    messages.Clear();
    ui.onProgress = [&](const QString& stage, int pages) { return !(stage == c.stage && pages == c.pages); };
    EXPECT_FALSE(engine.Print(nullptr, Request("ElencoGruppi")));
    EXPECT_EQ(ui.previews, c.previews);
    EXPECT_TRUE(messages.Boxes().empty()) << messages.Texts().join(" | ").toStdString();
    EXPECT_EQ(test::ReadFile(Pdf()), "copia precedente");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(season.dir() + "/PDF/Classifiche")) files.push_back(e.path().filename());
    EXPECT_EQ(files, (std::vector<std::string>{"Gruppi.pdf"}));
    EXPECT_EQ(gruppi.RecNo(), gruppiRec);
    EXPECT_EQ(atleti.RecNo(), atletiRec);
    EXPECT_EQ(atleti.OrderPosition(), order);
    EXPECT_TRUE(atleti.HasScope());
  }
  // Without a stop the same action runs through, every page reported.
  std::vector<int> pdfPages;
  ui.onProgress = [&](const QString& stage, int pages) {
    if (stage == report::StagePdf()) pdfPages.push_back(pages);
    return true;
  };
  int previewPages = 0;
  ui.onPreview = [&](const report::PreparedReport& r) { previewPages = r.PageCount(); };
  ASSERT_TRUE(engine.Print(nullptr, Request("ElencoGruppi")));
  ASSERT_GT(previewPages, 0);
  std::vector<int> expected;
  for (int i = 0; i <= previewPages; ++i) expected.push_back(i);
  EXPECT_EQ(pdfPages, expected);
  EXPECT_NE(test::ReadFile(Pdf()), "copia precedente");
}

// The real progress window of a print, as a person sees it: a window
// titled "Stampa" on screen.
QDialog* VisibleProgress() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QStringLiteral("Stampa") && w->isVisible()) return qobject_cast<QDialog*>(w);
  return nullptr;
}

// Hidden until the action has run for its delay, then the stage and the
// pages, and "Annulla" stops the action.
TEST_F(PrintActionTest, TheProgressWindowShowsTheStageAndAnnullaStops) {
  {
    report::DialogReportUi slow(60 * 1000);
    auto progress = slow.StartProgress(nullptr);
    EXPECT_TRUE(progress->Step(report::StageLayout(), 0));
    EXPECT_EQ(VisibleProgress(), nullptr);
  }
  report::DialogReportUi quick(0);
  auto progress = quick.StartProgress(nullptr);
  EXPECT_TRUE(progress->Step(report::StagePdf(), 0));
  QDialog* dialog = VisibleProgress();
  ASSERT_NE(dialog, nullptr);
  auto* label = dialog->findChild<QLabel*>(QStringLiteral("stageLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().startsWith(report::StagePdf())) << label->text().toStdString();
  EXPECT_TRUE(dialog->isModal());
  auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"));
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(progress->Step(report::StagePdf(), 1));
  EXPECT_TRUE(progress->Cancelled());
  EXPECT_FALSE(progress->Step(report::StagePdf(), 2));
}

// A person reads the preview for a while before closing it: the progress
// window never comes over the preview, and the PDF copy is written when the
// preview closes. (A progress window that arms a timer of its own when it
// is built showed itself about 4 s into the print, over the preview.)
class HeldPreviewUi : public report::DialogReportUi {
 public:
  explicit HeldPreviewUi(int holdMs) : report::DialogReportUi(1000), m_holdMs(holdMs) {}
  // The real preview window, closed by the person after m_holdMs.
  void Preview(QWidget* parent, const report::PreparedReport& report, report::ReportProgress* progress) override {
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (VisibleProgress()) progressSeen = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* preview = qobject_cast<report::PreviewDialog*>(w); preview && preview->isVisible()) {
          if (!m_shown.isValid()) m_shown.start();
          if (m_shown.elapsed() >= m_holdMs) preview->reject();
        }
    });
    probe.start(50);
    report::DialogReportUi::Preview(parent, report, progress);
    ++previews;
  }
  bool progressSeen = false;
  int previews = 0;

 private:
  int m_holdMs;
  QElapsedTimer m_shown;
};

TEST_F(PrintActionTest, APreviewReadForSecondsKeepsItsPdfAndNoProgressComesOverIt) {
  HeldPreviewUi held(5000);
  QtReportEngine realWindows{ctx, &held};
  QDialog window;  // the printing window, modal as every window is
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  ASSERT_TRUE(realWindows.Print(&window, Request("ElencoGruppi")));
  EXPECT_EQ(held.previews, 1);
  EXPECT_FALSE(held.progressSeen);
  EXPECT_EQ(VisibleProgress(), nullptr);
  EXPECT_TRUE(messages.Boxes().empty()) << messages.Texts().join(" | ").toStdString();
  EXPECT_TRUE(fs::exists(Pdf()));
}

}  // namespace
}  // namespace cm
