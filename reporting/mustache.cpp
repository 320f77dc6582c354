/*
 * Parses a mustache-style template into a flat list of parts and renders that list against a stack
 * of values. The Template constructor scans the text once, turning literal text, newlines and tags
 * into Parts; each section or inverted section records the index of the part that follows its
 * closing tag. Render does nothing unless the template is valid(). Otherwise a Renderer walks the
 * parts, resolving names from the innermost stack value outward, HTML-escaping plain variables,
 * and dropping blank lines that held section tags. Dict is a small ordered name-to-Value map that
 * keeps alive the texts and child dicts its Values refer to.
 */
#include "reporting/mustache.h"

#include <charconv>

namespace cm::report::mustache {

// A Node that overrides none of these reads as an object with no members and as an empty list.
Value Node::Member(const Value&, std::string_view) const { return {}; }
size_t Node::Size(const Value&) const { return 0; }
Value Node::Item(const Value&, size_t) const { return {}; }

// ---------------------------------------------------------------- Dict

void Dict::Put(std::string name, Value v) {
  // Put replaces an existing entry in place, keeping its position. Lookup is a linear scan, so its
  // cost grows with the number of entries.
  for (auto& e : m_entries)
    if (e.first == name) {
      e.second = v;
      return;
    }
  m_entries.emplace_back(std::move(name), v);
}

void Dict::Set(std::string name, std::string text) {
  // Each string gets its own heap allocation, so the reference handed to Value::Text stays at the
  // same address when m_texts reallocates.
  m_texts.push_back(std::make_unique<std::string>(std::move(text)));
  Put(std::move(name), Value::Text(*m_texts.back()));
}

void Dict::Set(std::string name, bool value) { Put(std::move(name), Value::Bool(value)); }

// The new dict is owned by this one. If the name already existed, the old child stays alive but
// can no longer be reached.
Dict& Dict::Child(std::string name) {
  m_children.push_back(std::make_unique<Dict>());
  Put(std::move(name), Value::Object(m_children.back().get()));
  return *m_children.back();
}

Value Dict::Find(std::string_view name) const {
  for (const auto& e : m_entries)
    if (e.first == name) return e.second;
  return {};
}

Value Dict::Member(const Value&, std::string_view name) const { return Find(name); }

// ---------------------------------------------------------------- parsing

struct Template::Part {
  enum class Type : uint8_t { kText, kNewline, kVariable, kRaw, kSection, kInverted, kPartial };
  Type type;
  std::string text;               // kText, kNewline: the text; tags: the name
  std::vector<std::string> path;  // tags: the name's dotted parts
  size_t end = 0;                 // sections: the position of the part after the body
};

namespace {

using Part = Template::Part;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// "a.b" gives {"a","b"} and "a..b" gives {"a","","b"}; "." gives {"",""}, which Lookup never uses
// because it handles "." separately.
std::vector<std::string> Split(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// "=<% %>=": the new delimiters; false when the tag is not one.
bool ReadDelimiters(std::string_view contents, std::string* begin, std::string* end) {
  // contents is the whole trimmed tag, with '=' at both ends. For "=<% %>=" (size 7), inner is "<%
  // %>", b is "<%" and e is "%>". The shortest accepted form is "=a b=".
  if (contents.size() < 5 || contents.back() != '=') return false;
  const std::string_view inner = Trim(contents.substr(1, contents.size() - 2));
  const size_t space = inner.find(' ');
  if (space == std::string_view::npos) return false;
  const size_t next = inner.find_first_not_of(' ', space + 1);
  if (next == std::string_view::npos) return false;
  const std::string_view b = inner.substr(0, space), e = inner.substr(next);
  for (std::string_view d : {b, e})
    for (char c : d)
      if (c == '=' || IsSpace(c)) return false;
  *begin = std::string(b);
  *end = std::string(e);
  return true;
}

std::string At(size_t pos) { return " (posizione " + std::to_string(pos) + ")"; }

}  // namespace

Template::Template(std::string_view text) {
  std::string open = "{{", close = "}}";
  std::vector<size_t> sections;  // the open sections' parts
  std::string pending;           // text since the last tag or newline
  // Literal text is gathered in pending and emitted as a single kText part, so the text parts of a
  // line sit between kNewline parts.
  auto flush = [&] {
    if (pending.empty()) return;
    m_parts.push_back(Part{Part::Type::kText, std::move(pending), {}, 0});
    pending.clear();
  };
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    // Newlines become parts of their own so the renderer can drop blank section-tag lines; "\r\n"
    // is kept as one part.
    if (c == '\n' || c == '\r') {
      flush();
      const size_t n = (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
      m_parts.push_back(Part{Part::Type::kNewline, std::string(text.substr(pos, n)), {}, 0});
      pos += n;
      continue;
    }
    if (text.compare(pos, open.size(), open) != 0) {
      // Up to the next newline or possible tag in one go.
      size_t next = pos + 1;
      while (next < text.size() && text[next] != '\n' && text[next] != '\r' && text[next] != open[0]) ++next;
      pending.append(text.substr(pos, next - pos));
      pos = next;
      continue;
    }
    flush();
    const size_t tagStart = pos;
    size_t contents = pos + open.size();
    // The triple-brace form is recognised only with the default delimiters. For "{{{x}}}",
    // contents skips the third brace and the tag ends at "}}}".
    const bool triple = open == "{{" && close == "}}" && contents < text.size() && text[contents] == '{';
    const std::string_view tagEnd = triple ? std::string_view("}}}") : std::string_view(close);
    if (triple) ++contents;
    const size_t endAt = text.find(tagEnd, contents);
    if (endAt == std::string_view::npos) {
      m_error = "tag non chiuso" + At(tagStart);
      return;
    }
    const std::string_view inner = Trim(text.substr(contents, endAt - contents));
    pos = endAt + tagEnd.size();
    // "{{=<% %>=}}" switches open and close for the rest of the text. It produces no part.
    if (!triple && !inner.empty() && inner[0] == '=') {
      if (!ReadDelimiters(inner, &open, &close)) {
        m_error = "cambio di delimitatori non valido" + At(tagStart);
        return;
      }
      continue;
    }
    Part part{Part::Type::kVariable, std::string(inner), {}, 0};
    if (triple) {
      part.type = Part::Type::kRaw;
    } else if (!inner.empty()) {
      const char sigil = inner[0];
      bool named = true;
      // '/' and '!' are named only so that their text is trimmed. A tag with no sigil keeps its
      // whole trimmed contents as its name.
      switch (sigil) {
        case '#': part.type = Part::Type::kSection; break;
        case '^': part.type = Part::Type::kInverted; break;
        case '&': part.type = Part::Type::kRaw; break;
        case '>': part.type = Part::Type::kPartial; break;
        case '/':
        case '!': break;
        default: named = false;
      }
      if (named) part.text = std::string(Trim(inner.substr(1)));
      if (sigil == '!') continue;
      // A closing tag must match the innermost open section. It sets that section's end to the
      // index of the next part to be pushed, which is the first part after the body.
      if (sigil == '/') {
        if (sections.empty()) {
          m_error = "sezione \"" + part.text + "\" chiusa ma mai aperta" + At(tagStart);
          return;
        }
        Part& opened = m_parts[sections.back()];
        if (opened.text != part.text) {
          m_error = "sezione \"" + opened.text + "\" non chiusa: trovato {{/" + part.text + "}}" + At(tagStart);
          return;
        }
        opened.end = m_parts.size();
        sections.pop_back();
        continue;
      }
    }
    part.path = Split(part.text);
    m_parts.push_back(std::move(part));
    if (m_parts.back().type == Part::Type::kSection || m_parts.back().type == Part::Type::kInverted)
      sections.push_back(m_parts.size() - 1);
  }
  flush();
  // Reaching the end with sections still open reports the innermost one; the parts already built
  // are kept.
  if (!sections.empty()) m_error = "sezione \"" + m_parts[sections.back()].text + "\" non chiusa";
}

Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;
Template::~Template() = default;

// ---------------------------------------------------------------- rendering

namespace {

// Runs between special characters are copied in single appends; for example "a<b" becomes
// "a&lt;b".
void AppendEscaped(std::string* out, std::string_view s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* entity;
    switch (s[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out->append(s.substr(from, i - from));
    out->append(entity);
    from = i + 1;
  }
  out->append(s.substr(from));
}

class Renderer {
 public:
  // The stack is copied, so pushes and pops during rendering never touch the caller's vector.
  // m_lineStart begins at out's current size, so earlier content is never treated as part of a
  // blank line.
  Renderer(const std::vector<Part>& parts, const std::vector<Value>& stack, std::string* out,
           std::set<std::string>* unknown)
      : m_parts(parts), m_stack(stack), m_out(out), m_unknown(unknown), m_lineStart(out->size()) {}

  void Run(size_t begin, size_t end) {
    for (size_t i = begin; i < end;) {
      const Part& p = m_parts[i];
      switch (p.type) {
        case Part::Type::kText:
          m_out->append(p.text);
          ++i;
          break;
        case Part::Type::kNewline:
          EndLine(p.text);
          ++i;
          break;
        case Part::Type::kVariable:
        case Part::Type::kRaw:
          Show(Lookup(p), p.type == Part::Type::kVariable);
          ++i;
          break;
        case Part::Type::kSection: {
          const Value v = Lookup(p);
          // Any found value other than false or an empty list opens a section, including an empty
          // text or a zero number. Whether or not the body runs, i jumps past it.
          if (v.found() && !IsFalse(v)) Section(v, i + 1, p.end);
          i = p.end;
          break;
        }
        case Part::Type::kInverted: {
          const Value v = Lookup(p);
          if (!v.found() || IsFalse(v)) Section(v, i + 1, p.end);
          i = p.end;
          break;
        }
        // Partials are not expanded; they are only reported in unknown as ">name".
        case Part::Type::kPartial:
          if (m_unknown) m_unknown->insert(">" + p.text);
          ++i;
          break;
      }
    }
  }

  // The last line, which has no newline.
  void Finish() { EndLine({}); }

 private:
  static bool IsFalse(const Value& v) {
    return (v.kind == Value::Kind::kBool && !v.flag) || (v.kind == Value::Kind::kList && v.node->Size(v) == 0);
  }

  // A line of blanks that held a section tag is left out, newline and all.
  void EndLine(std::string_view newline) {
    // A line is dropped only when Section ran since the last newline and everything written since
    // then is spaces or tabs. Trace "{{#a}}\nx\n{{/a}}\n" with a true: the first newline and the
    // one after {{/a}} are dropped, giving "x\n".
    bool blank = m_sectionTag;
    for (size_t i = m_lineStart; blank && i < m_out->size(); ++i)
      blank = (*m_out)[i] == ' ' || (*m_out)[i] == '\t';
    if (blank) {
      m_out->resize(m_lineStart);
    } else {
      m_out->append(newline);
    }
    m_lineStart = m_out->size();
    m_sectionTag = false;
  }

  void Show(const Value& v, bool escape) {
    if (v.kind == Value::Kind::kText) {
      if (escape) {
        AppendEscaped(m_out, v.text);
      } else {
        m_out->append(v.text);
      }
    } else if (v.kind == Value::Kind::kNumber) {
      char buf[24];
      // Only text and number values print; objects, lists and bools show nothing.
      const auto r = std::to_chars(buf, buf + sizeof buf, v.number);
      m_out->append(buf, r.ptr);
    }
  }

  // A non-empty list runs the body once per item, with that item on the stack. Any other found
  // value is pushed once. For an inverted section whose name was not found, the body runs with no
  // push. The flag is set before and after each pass, so the lines of both the opening and the
  // closing tag can be dropped.
  void Section(const Value& v, size_t begin, size_t end) {
    if (v.kind == Value::Kind::kList && v.node->Size(v) > 0) {
      const size_t n = v.node->Size(v);
      for (size_t k = 0; k < n; ++k) {
        m_sectionTag = true;
        m_stack.push_back(v.node->Item(v, k));
        Run(begin, end);
        m_stack.pop_back();
        m_sectionTag = true;
      }
      return;
    }
    m_sectionTag = true;
    if (v.found()) m_stack.push_back(v);
    Run(begin, end);
    if (v.found()) m_stack.pop_back();
    m_sectionTag = true;
  }

  static Value Member(const Value& v, std::string_view name) {
    return v.kind == Value::Kind::kObject ? v.node->Member(v, name) : Value{};
  }

  // Each stack level, innermost first, must resolve the whole dotted path on its own. So "a.b"
  // falls back to outer levels when an inner "a" lacks "b". Names that resolve nowhere are
  // recorded in unknown.
  Value Lookup(const Part& p) const {
    if (p.text == ".") return m_stack.empty() ? Value{} : m_stack.back();
    for (size_t k = m_stack.size(); k-- > 0;) {
      Value v = m_stack[k];
      for (const auto& name : p.path) {
        v = Member(v, name);
        if (!v.found()) break;
      }
      if (v.found()) return v;
    }
    if (m_unknown) m_unknown->insert(p.text);
    return {};
  }

  const std::vector<Part>& m_parts;
  std::vector<Value> m_stack;  // innermost last
  std::string* m_out;
  std::set<std::string>* m_unknown;
  size_t m_lineStart;
  bool m_sectionTag = false;
};

}  // namespace

// Output is appended to out. Finish applies the blank-line rule to the last line, which has no
// newline.
void Template::Render(const std::vector<Value>& stack, std::string* out, std::set<std::string>* unknown) const {
  if (!valid()) return;
  Renderer r(m_parts, stack, out, unknown);
  r.Run(0, m_parts.size());
  r.Finish();
}

}  // namespace cm::report::mustache
