// What a template sees: aliases by the rule, fields as the program shows
// them, rows under the view's order, scope and filter, master-detail links,
// group breaks, the shared values, and names that resolve to nothing.

#include "reporting/reportdata.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "reporting/recordingreportengine.h"
#include "reporting/reportengine.h"
#include "tests/archive/testutil.h"
#include "tests/reporting/season.h"

namespace cm::report {
namespace {

TEST(TableAliasTest, Rule) {
  struct Case {
    const char* path;
    std::vector<std::string> taken;
    const char* alias;
  } cases[] = {
      {"Archivi/Gruppi.dbf", {}, "GRUPPI"},
      {"C:\\Corrimeta\\Archivi\\ElencoGare.Dbf", {}, "ELENCOGARE"},
      {"/x/ClassificaU.dbf", {}, "CLASSIFICA"},  // cut to 10
      {"/x/ClassificaD.dbf", {"CLASSIFICA"}, "CLASSIFIC1"},
      {"/x/Arrivi.Dbf", {"ARRIVI"}, "ARRIV1"},
      {"/x/Arrivi.Dbf", {"ARRIVI", "ARRIV1", "ARRIV2"}, "ARRIV3"},
      {"/x/tempU1.dbf", {}, "TEMPU1"},
      {"/x/my-table 2.v1.dbf", {}, "MYTABLE2V1"},  // only letters, digits and '_'
      {"/x/a.dbf", {"A", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "10"},
  };
  for (const auto& c : cases) EXPECT_EQ(TableAlias(c.path, c.taken), c.alias) << c.path;

  std::vector<std::string> taken = {"ARRIVI"};
  for (int i = 1; i <= 251; ++i) taken.push_back(TableAlias("Arrivi.dbf", taken));
  EXPECT_EQ(taken[10], "ARRI10");
  EXPECT_EQ(taken[251], "ARR251");
  EXPECT_EQ(TableAlias("Arrivi.dbf", taken), "");  // no 252nd
}

TEST(TableAliasTest, SourcesFollowTheOpeningOrderAndSkipClosedViews) {
  test::Season season;
  Dataset u(season.archive(), season.Archivi("ClassificaU.dbf"));
  Dataset d(season.archive(), season.Archivi("ClassificaD.dbf"));
  Dataset missing(season.archive(), season.Archivi("Manca.dbf"));
  Dataset a1(season.archive(), season.Archivi("Arrivi.Dbf"));
  Dataset a2(season.archive(), season.Archivi("Arrivi.Dbf"));
  for (Dataset* v : {&u, &d, &a1, &a2}) ASSERT_TRUE(v->Open().ok());
  std::vector<std::string> aliases;
  for (const auto& s : ReportSources({&u, &d, &missing, &a1, &a2})) aliases.push_back(s.alias);
  EXPECT_EQ(aliases, (std::vector<std::string>{"CLASSIFICA", "CLASSIFIC1", "ARRIVI", "ARRIV1"}));
}

TEST(DisplayTextTest, FieldsAsTheProgramShowsThem) {
  struct Case {
    FieldDef def;
    Value value;
    const char* text;
    bool truth;
  } cases[] = {
      {{"D", 'D', 8, 0}, Value(Date{2015, 3, 5}), "05-03-2015", true},
      {{"D", 'D', 8, 0}, Value(Date{}), "", false},
      {{"L", 'L', 1, 0}, Value(true), "Si", true},
      {{"L", 'L', 1, 0}, Value(false), "No", false},
      {{"N", 'N', 9, 2}, Value(10.5), "10,50", true},
      {{"N", 'N', 10, 0}, Value(-9999), "-9999", true},
      {{"N", 'N', 3, 0}, Value(0), "0", false},
      {{"N", 'N', 3, 0}, Value(12345), "12345", true},  // too wide for the field: still shown
      {{"C", 'C', 10, 0}, Value("citt\u00e0"), "citt\u00e0", true},
      {{"C", 'C', 10, 0}, Value(" "), " ", false},
  };
  for (const auto& c : cases) {
    Field f;
    static_cast<FieldDef&>(f) = c.def;
    EXPECT_EQ(DisplayText(f, c.value), c.text) << c.def.type << " " << c.text;
    EXPECT_EQ(Truth(f, c.value), c.truth) << c.def.type << " " << c.text;
  }
}

class ReportDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    season.Add("Gruppi", {{{"ID_GRUPPO", 1}, {"NOME_GRUPP", "Bravi & <Buoni>"}},
                          {{"ID_GRUPPO", 2}, {"NOME_GRUPP", "Alfa"}},
                          {{"ID_GRUPPO", 3}, {"NOME_GRUPP", "Zeta"}}});
    season.Add("Atleti", {{{"ID_ATLETA", 1}, {"NOMINATIVO", "Carlo"}, {"SESSO", "M"}, {"ID_GRUPPO", 1}, {"IDONEITA", true}},
                          {{"ID_ATLETA", 2}, {"NOMINATIVO", "Anna"}, {"SESSO", "F"}, {"ID_GRUPPO", 2}},
                          {{"ID_ATLETA", 3}, {"NOMINATIVO", "Bruno"}, {"SESSO", "M"}, {"ID_GRUPPO", 1}},
                          {{"ID_ATLETA", 4}, {"NOMINATIVO", "Dora"}, {"SESSO", "F"}, {"ID_GRUPPO", 1}},
                          {{"ID_ATLETA", 5}, {"NOMINATIVO", "Elio"}, {"SESSO", "M"}, {"ID_GRUPPO", 9}}});
    ASSERT_TRUE(gruppi.Open({{"NOME_GRUPP", "NOME_GRUPP"}}).ok());
    ASSERT_TRUE(atleti.Open({{"ID_GRUPPO", "ID_GRUPPO"}}).ok());
  }

  // Renders text over the two views as the engine would.
  std::string Render(const std::string& text, SharedValues values = {}) {
    ReportSnapshot snapshot(ReportSources({&gruppi, &atleti}));
    problems.clear();
    const Data root = BuildData(text, snapshot, values, ParseDirectives(text), &problems);
    std::string out, error;
    EXPECT_TRUE(report::Render(text, {&root}, &out, &problems, &error)) << error;
    return out;
  }

  test::Season season;
  Dataset gruppi{season.archive(), season.Archivi("Gruppi.dbf")};
  Dataset atleti{season.archive(), season.Archivi("Atleti.dbf")};
  std::set<std::string> problems;
};

TEST_F(ReportDataTest, CurrentRecordRowsAndConditions) {
  ASSERT_TRUE(atleti.SetScope(Value(1)).ok());  // Carlo, Bruno, Dora in ID_GRUPPO order
  atleti.Skip();                                // stands on Bruno
  ASSERT_TRUE(atleti.SetFilter("SESSO = 'M'").ok());  // the filter goes to the first passing: Carlo
  atleti.Skip();
  const auto before = atleti.SaveState();
  EXPECT_EQ(Render("{{ATLETI.NOMINATIVO}}|{{#ATLETI.rows}}{{riga}}.{{NOMINATIVO}} {{/ATLETI.rows}}|"
                   "{{ATLETI.conteggio}}|{{#ATLETI.se.IDONEITA}}idoneo{{/ATLETI.se.IDONEITA}}"
                   "{{^ATLETI.se.IDONEITA}}non idoneo{{/ATLETI.se.IDONEITA}}|{{ATLETI.IDONEITA}}"),
            "Bruno|1.Carlo 2.Bruno |2|non idoneo|No");
  EXPECT_TRUE(problems.empty());
  // Reading left the view as it was.
  const auto after = atleti.SaveState();
  EXPECT_EQ(after.recno, before.recno);
  EXPECT_EQ(after.scope, before.scope);
  EXPECT_EQ(after.filter, before.filter);
  EXPECT_EQ(atleti.Text("NOMINATIVO"), "Bruno");
  // Group names in name order; text is escaped, nothing from a table becomes markup.
  EXPECT_EQ(Render("{{#GRUPPI.rows}}[{{NOME_GRUPP}}]{{/GRUPPI.rows}}"), "[Alfa][Bravi &amp; &lt;Buoni&gt;][Zeta]");
  EXPECT_EQ(Render("{{{GRUPPI.NOME_GRUPP}}}"), "Alfa");
}

TEST_F(ReportDataTest, LongListsKeepTheViewsOrderAcrossReadingPieces) {
  // Enough athletes for the rows to be read in several pieces of the file,
  // listed by name, which runs against the file's order.
  std::vector<test::Fields> many;
  for (int i = 6; i <= 8000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Z%05d", 20000 - i);
    many.push_back({{"ID_ATLETA", i}, {"NOMINATIVO", name}, {"SESSO", i % 2 ? "M" : "F"}, {"ID_GRUPPO", 1}});
  }
  season.Add("Atleti", many);
  Dataset byName(season.archive(), season.Archivi("Atleti.dbf"));
  ASSERT_TRUE(byName.Open({{"NOME", "NOMINATIVO"}}).ok());
  ASSERT_TRUE(byName.SetFilter("SESSO = 'M'").ok());
  ReportSnapshot snapshot(ReportSources({&byName}));
  const std::string text = "{{#ATLETI.rows}}{{ID_ATLETA}},{{/ATLETI.rows}}";
  const Data root = BuildData(text, snapshot, {}, ParseDirectives(text), &problems);
  std::string out, error;
  ASSERT_TRUE(report::Render(text, {&root}, &out, &problems, &error)) << error;
  std::string expected = "3,1,5,";  // Bruno, Carlo, Elio; then the Z names, by name
  for (int i = 8000; i >= 6; --i)
    if (i % 2) expected += std::to_string(i) + ",";
  const auto diff = std::mismatch(out.begin(), out.end(), expected.begin(), expected.end());
  EXPECT_TRUE(out == expected) << "first difference at " << (diff.first - out.begin()) << ": "
                               << std::string(diff.first, std::min(diff.first + 30, out.end()));
}

TEST_F(ReportDataTest, SharedValuesAndUnknownNames) {
  SharedValues values;
  values.CLINKREGOLAMENTO = "Regolamenti/3.rtf";
  values.LUOMINI = false;
  values.LDONNE = true;
  values.today = "05-03-2015";
  values.regolamentoHtml = "<p>Regole</p>";
  EXPECT_EQ(Render("{{OGGI}} {{CLINKREGOLAMENTO}} {{#LUOMINI}}U{{/LUOMINI}}{{#LDONNE}}D{{/LDONNE}} "
                   "{{#se.REGOLAMENTO}}{{{REGOLAMENTO}}}{{/se.REGOLAMENTO}}",
                   values),
            "05-03-2015 Regolamenti/3.rtf D <p>Regole</p>");
  EXPECT_TRUE(problems.empty());
  // Unknown aliases and fields render empty and are reported, once each.
  EXPECT_EQ(Render("a{{GRUPPI.NOME}}b{{PIPPO.X}}c{{#ATLETI.rows}}{{COGNOME}}{{/ATLETI.rows}}d{{PAGINA}}"), "abcd");
  EXPECT_EQ(problems, (std::set<std::string>{"GRUPPI.NOME", "PIPPO.X", "COGNOME", "PAGINA"}));
}

TEST_F(ReportDataTest, LinkGivesEachMasterRowItsDetailRows) {
  // The window's detail view stands scoped to group 2 and filtered to men;
  // the link re-scopes it for every group and keeps its filter and order.
  ASSERT_TRUE(atleti.SetFilter("SESSO = 'M'").ok());
  ASSERT_TRUE(atleti.SetScope(Value(2)).ok());
  const std::string text =
      "{{! collega ATLETI a GRUPPI per ID_GRUPPO }}"
      "{{#GRUPPI.rows}}{{NOME_GRUPP}}({{ATLETI.conteggio}}{{#ATLETI.presenti}}, primo {{ATLETI.NOMINATIVO}}{{/ATLETI.presenti}}):"
      "{{#ATLETI.rows}} {{riga}}.{{NOMINATIVO}}{{/ATLETI.rows}};{{/GRUPPI.rows}}"
      "|{{#ATLETI.rows}}{{NOMINATIVO}}{{/ATLETI.rows}}";
  EXPECT_EQ(Render(text), "Alfa(0):;Bravi &amp; &lt;Buoni&gt;(2, primo Carlo): 1.Carlo 2.Bruno;Zeta(0):;|");
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(atleti.HasScope());
  EXPECT_EQ(atleti.Count(), 0u);  // still group 2, men only

  // A detail row looks up its master: Elio's group 9 does not exist.
  ASSERT_TRUE(atleti.SetFilter("").ok());
  atleti.ClearScope();
  EXPECT_EQ(Render("{{! collega GRUPPI a ATLETI per ID_GRUPPO }}"
                   "{{#ATLETI.rows}}{{NOMINATIVO}}={{GRUPPI.NOME_GRUPP}}{{^GRUPPI.presenti}}?{{/GRUPPI.presenti}} "
                   "{{/ATLETI.rows}}"),
            "Carlo=Bravi &amp; &lt;Buoni&gt; Bruno=Bravi &amp; &lt;Buoni&gt; Dora=Bravi &amp; &lt;Buoni&gt; "
            "Anna=Alfa Elio=? ");
}

TEST_F(ReportDataTest, GroupBreaksNestByKeyFields) {
  ASSERT_TRUE(atleti.AddTag({"GSN", "STR(ID_GRUPPO)+SESSO+NOMINATIVO"}).ok());
  const std::string text =
      "{{! raggruppa ATLETI per ID_GRUPPO, SESSO }}"
      "{{#ATLETI.gruppi}}[{{chiave}}:{{conteggio}}"
      "{{#gruppi}}<{{chiave}}{{#rows}} {{riga}}{{NOMINATIVO}}{{/rows}}>{{/gruppi}}]{{/ATLETI.gruppi}}";
  EXPECT_EQ(Render(text), "[1:3<F 1Dora><M 1Bruno 2Carlo>][2:1<F 1Anna>][9:1<M 1Elio>]");
  EXPECT_TRUE(problems.empty());
  // Breaks follow the view's order: by name the groups come apart again.
  ASSERT_TRUE(atleti.AddTag({"NOME", "NOMINATIVO"}).ok());
  EXPECT_EQ(Render("{{! raggruppa ATLETI per ID_GRUPPO }}{{#ATLETI.gruppi}}{{chiave}}{{/ATLETI.gruppi}}"), "219");
}

TEST_F(ReportDataTest, DirectivesNamingUnknownTablesOrFields) {
  Render("{{! collega PIPPO a GRUPPI per ID_GRUPPO }}{{! raggruppa ATLETI per COGNOME }}"
         "{{! collega ATLETI a GRUPPI per NOME_GRUPP }}{{! raggruppa come capita }}");
  EXPECT_EQ(problems, (std::set<std::string>{"collega: PIPPO", "raggruppa: ATLETI.COGNOME", "collega: ATLETI.NOME_GRUPP",
                                             "direttiva non valida: {{! raggruppa come capita }}"}));
}

TEST(TemplateTextTest, SplitAndParse) {
  const TemplateParts p = SplitTemplate(
      "<style>p { color: red; }</style>A<!-- INTESTAZIONE -->H {{PAGINA}}<!--/INTESTAZIONE-->B"
      "<!--PIEDE-->F<!-- / PIEDE -->C");
  EXPECT_EQ(p.header, "H {{PAGINA}}");
  EXPECT_EQ(p.footer, "F");
  EXPECT_EQ(p.body, "<style>p { color: red; }</style>ABC");
  EXPECT_EQ(p.style, "p { color: red; }");

  EXPECT_EQ(TemplateError("{{#A}}x{{/A}}"), "");
  EXPECT_NE(TemplateError("{{#A}}x"), "");
  EXPECT_NE(TemplateError("{{#A}}x{{/B}}"), "");
  // Whole, the text parses; cut into header and body, it does not.
  EXPECT_NE(TemplateError("<!--INTESTAZIONE-->{{#A}}<!--/INTESTAZIONE-->{{/A}}"), "");
  // A marker without its closing one is no header; letter case and blanks aside.
  EXPECT_EQ(SplitTemplate("<!--INTESTAZIONE-->H").body, "<!--INTESTAZIONE-->H");
  EXPECT_EQ(SplitTemplate("<!-- intestazione -->H<!--  /  Intestazione  -->B").header, "H");
  EXPECT_EQ(SplitTemplate("<STYLE type=\"text/css\">x</Style>").style, "x");
  EXPECT_EQ(SplitTemplate("<style>x").style, "");
}

TEST(TemplateTextTest, TemplatesSavedFromAWordProcessorOfSeveralMegabytes) {
  // Style blocks and running headers of hundreds of kilobytes, as word
  // processors write them, in a template of several megabytes.
  std::string style = "<style type=\"text/css\">";
  while (style.size() < 80 * 1024) style += "p.MsoNormal, li.MsoNormal { margin: 0cm; font-size: 11pt; }\n";
  style += "</style>";
  std::string header = "<!--INTESTAZIONE-->";
  while (header.size() < 80 * 1024) header += "<span style=\"mso-bidi-font-size:10pt\">Trofeo {{PAGINA}}</span>\n";
  header += "<!--/INTESTAZIONE-->";
  std::string body;
  while (body.size() < 4 * 1024 * 1024) body += "<p class=MsoNormal>{{#GRUPPI.rows}}{{NOME_GRUPP}}{{/GRUPPI.rows}}</p>\n";
  const std::string text = "<html><head>" + style + "</head><body>" + header + body + "<!--PIEDE-->p<!--/PIEDE--></body></html>";

  const TemplateParts p = SplitTemplate(text);
  EXPECT_EQ(p.style.size(), style.size() - std::string("<style type=\"text/css\"></style>").size());
  EXPECT_EQ(p.header.size(), header.size() - std::string("<!--INTESTAZIONE--><!--/INTESTAZIONE-->").size());
  EXPECT_EQ(p.footer, "p");
  EXPECT_EQ(p.body.size(), text.size() - header.size() - std::string("<!--PIEDE-->p<!--/PIEDE-->").size());
  EXPECT_EQ(TemplateError(text), "");

  // A directive whose arguments run for a hundred kilobytes.
  std::string fields;
  while (fields.size() < 100 * 1024) fields += "CAMPO, ";
  const Directives d = ParseDirectives("{{! raggruppa ATLETI per " + fields + "ULTIMO }}{{! collega A a B per C}}");
  ASSERT_EQ(d.groupings.size(), 1u);
  EXPECT_EQ(d.groupings[0].fields.back(), "ULTIMO");
  ASSERT_EQ(d.links.size(), 1u);
  EXPECT_EQ(d.links[0].master, "B");
  EXPECT_TRUE(d.errors.empty());
  // Malformed lists are errors, not groupings.
  for (const char* bad : {"{{! raggruppa A per X,}}", "{{! raggruppa A per X Y}}", "{{! raggruppa A per}}",
                          "{{! collega A a B per C D}}", "{{! raggruppa A per X-Y}}"}) {
    const Directives e = ParseDirectives(bad);
    EXPECT_TRUE(e.groupings.empty() && e.links.empty()) << bad;
    EXPECT_EQ(e.errors.size(), 1u) << bad;
  }
  // Other comments are not directives.
  EXPECT_TRUE(ParseDirectives("{{! raggruppamenti a parte }}{{! nota }}").errors.empty());
}

TEST(RecordingReportEngineTest, RecordsTheRequestAndTheTablesAsTheTemplateSeesThem) {
  test::Season season;
  season.Add("Gruppi", {{{"ID_GRUPPO", 7}, {"NOME_GRUPP", "Beta"}}, {{"ID_GRUPPO", 8}, {"NOME_GRUPP", "Alfa"}}});
  Dataset gruppi(season.archive(), season.Archivi("Gruppi.dbf"));
  ASSERT_TRUE(gruppi.Open({{"NOME_GRUPP", "NOME_GRUPP"}}).ok());
  gruppi.GoBottom();
  RecordingReportEngine engine;
  int during = 0;
  engine.onPrint = [&](const RecordingReportEngine::Call& c) { during = int(c.tables.size()); };
  ReportRequest r{"ElencoGruppi", "Titolo", "Soggetto", "PDF/x.pdf", ReportSources({&gruppi})};
  EXPECT_TRUE(engine.Print(nullptr, r));
  ASSERT_EQ(engine.Calls().size(), 1u);
  const auto& call = engine.Calls()[0];
  EXPECT_EQ(call.request.templateName, "ElencoGruppi");
  EXPECT_EQ(call.request.pdfFile, "PDF/x.pdf");
  EXPECT_EQ(call.Aliases(), (std::vector<std::string>{"GRUPPI"}));
  EXPECT_EQ(call.Find("GRUPPI")->Column("NOME_GRUPP"), (std::vector<std::string>{"Alfa", "Beta"}));
  EXPECT_EQ(call.Find("GRUPPI")->Current("ID_GRUPPO"), "7");
  EXPECT_EQ(during, 1);
  // Reading the rows leaves the view where the window had it.
  EXPECT_EQ(gruppi.Integer("ID_GRUPPO"), 7);

  // The rows follow the view's filter at the moment of the print.
  ASSERT_TRUE(gruppi.SetFilter("ID_GRUPPO = 8").ok());
  EXPECT_TRUE(engine.Print(nullptr, r));
  ASSERT_EQ(engine.Calls().size(), 2u);
  EXPECT_EQ(engine.Calls()[1].Find("GRUPPI")->Column("NOME_GRUPP"), (std::vector<std::string>{"Alfa"}));
  EXPECT_EQ(engine.Calls()[1].Find("GRUPPI")->Current("ID_GRUPPO"), "8");
}

}  // namespace
}  // namespace cm::report
