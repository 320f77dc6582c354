// The Mustache renderer on its own: the language over small objects built
// here. The report data over real tables is tested in reportdata_test.cpp.
#include "reporting/mustache.h"

#include <gtest/gtest.h>

#include <vector>

namespace cm::report::mustache {
namespace {

// A list of objects held by the test.
class DictList : public Node {
 public:
  std::vector<const Dict*> items;
  size_t Size(const Value&) const override { return items.size(); }
  Value Item(const Value&, size_t i) const override { return Value::Object(items[i]); }
};

class MustacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.Set("nome", std::string("Anna & <Bea>"));
    root.Set("vero", true);
    root.Set("falso", false);
    root.Set("vuoto", std::string());
    Dict& gara = root.Child("gara");
    gara.Set("titolo", std::string("Trofeo"));
    gara.Child("luogo").Set("citta", std::string("Lecco"));
    a.Set("n", std::string("1"));
    b.Set("n", std::string("2"));
    b.Set("nome", std::string("Bruno"));
    rows.items = {&a, &b};
  }

  // Renders text over the root, with "righe" (the two rows) and "nessuna"
  // (an empty list) beside it.
  std::string Render(const std::string& text) {
    unknown.clear();
    const Template t(text);
    EXPECT_TRUE(t.valid()) << text << ": " << t.error();
    std::string out;
    t.Render({Value::Object(&root), Value::Object(&listsNode)}, &out, &unknown);
    return out;
  }

  // "righe" and "nessuna" as an object of lists.
  class Lists : public Node {
   public:
    explicit Lists(const DictList* rows) : m_rows(rows) {}
    Value Member(const Value&, std::string_view name) const override {
      if (name == "righe") return Value::List(m_rows);
      if (name == "nessuna") return Value::List(&m_empty);
      return {};
    }

   private:
    const DictList* m_rows;
    DictList m_empty;
  };

  Dict root, a, b;
  DictList rows;
  Lists listsNode{&rows};
  std::set<std::string> unknown;
};

TEST_F(MustacheTest, Language) {
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"{{nome}}|{{{nome}}}|{{& nome}}", "Anna &amp; &lt;Bea&gt;|Anna & <Bea>|Anna & <Bea>"},
      {"{{ gara.titolo }} a {{gara.luogo.citta}}", "Trofeo a Lecco"},
      // Sections: lists repeat, objects and texts become the innermost context.
      {"{{#righe}}[{{n}}:{{nome}}]{{/righe}}", "[1:Anna &amp; &lt;Bea&gt;][2:Bruno]"},
      {"{{#gara}}{{titolo}}{{#luogo}}/{{citta}}/{{titolo}}{{/luogo}}{{/gara}}", "Trofeo/Lecco/Trofeo"},
      {"{{#gara.titolo}}<{{.}}>{{/gara.titolo}}", "<Trofeo>"},
      // Only false, an empty list and a missing name are false: an empty text is not.
      {"{{#vero}}v{{/vero}}{{#falso}}f{{/falso}}{{#vuoto}}e{{/vuoto}}{{#nessuna}}n{{/nessuna}}", "ve"},
      {"{{^vero}}v{{/vero}}{{^falso}}f{{/falso}}{{^nessuna}}n{{/nessuna}}{{^vuoto}}e{{/vuoto}}", "fn"},
      // A dotted name not found in the inner context is looked up outside.
      {"{{#righe}}{{gara.titolo}}{{/righe}}", "TrofeoTrofeo"},
      {"a{{! un commento }}b", "ab"},
      {"{{=<% %>=}}<% nome %> {{nome}} <%={{ }}=%>{{gara.titolo}}", "Anna &amp; &lt;Bea&gt; {{nome}} Trofeo"},
      // A line holding only blanks and section tags is left out; others stay.
      {"<ul>\n  {{#righe}}\n  <li>{{n}}</li>\n  {{/righe}}\n</ul>\n", "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>\n"},
      {"a\r\n{{#vero}}\r\nb\r\n{{/vero}}\r\nc", "a\r\nb\r\nc"},
      {"  {{nome}}  \n", "  Anna &amp; &lt;Bea&gt;  \n"},
      {"{{#falso}}x{{/falso}}\n", "\n"},
      {"x {{#vero}}y{{/vero}} \n", "x y \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.text), c.out) << c.text;
    EXPECT_TRUE(unknown.empty()) << c.text;
  }
}

TEST_F(MustacheTest, UnknownNamesRenderEmptyAndAreReported) {
  EXPECT_EQ(Render("a{{pippo}}b{{gara.pippo}}c{{#assente}}x{{/assente}}{{^assente2}}y{{/assente2}}{{> parte}}"),
            "abcy");
  EXPECT_EQ(unknown, (std::set<std::string>{"pippo", "gara.pippo", "assente", "assente2", ">parte"}));
  // Objects, lists and conditions show nothing as variables.
  EXPECT_EQ(Render("{{gara}}{{righe}}{{vero}}"), "");
}

TEST(MustacheParseTest, ErrorsSayWhereAndNothingRenders) {
  for (const char* bad : {"{{#a}}x", "{{#a}}x{{/b}}", "x{{/a}}", "{{nome", "{{{nome}}", "{{=<%=}}", "{{= x=}}"}) {
    const Template t(bad);
    EXPECT_FALSE(t.valid()) << bad;
    EXPECT_FALSE(t.error().empty()) << bad;
    std::string out = "prima";
    t.Render({}, &out, nullptr);
    EXPECT_EQ(out, "prima") << bad;
  }
  for (const char* good : {"", "{", "}}", "{{#a}}{{#b}}{{/b}}{{/a}}", "{{! {{#a}} }}", "{{=| |=}}|#a||/a|"})
    EXPECT_TRUE(Template(good).valid()) << good;
}

}  // namespace
}  // namespace cm::report::mustache
