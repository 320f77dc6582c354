#pragma once
// Mustache templates rendered over an object model that is looked up, not
// built: a value names the node that reads it and a handle (a row, a list of
// row positions), so a list of 20,000 rows costs the rows and nothing more.
//
// The language: {{name}} (HTML-escaped), {{{name}}} and {{& name}} (as
// they are), {{#name}}...{{/name}} (a list repeats its body for each item,
// any other value but false shows it once, with the value as the innermost
// context), {{^name}}...{{/name}} (shown when the name is missing, false or
// an empty list), {{! comment }}, {{=<% %>=}} (new delimiters) and
// {{> partial}} (not offered: reported as an unknown name ">partial").
// Names are dotted paths, looked up in each context from the innermost
// out; {{.}} is the innermost context itself. A line that holds only blanks
// and section tags is left out of the output, newline and all.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cm::report::mustache {

class Node;

// One value as a template sees it. Texts are views: what they view outlives
// the rendering.
struct Value {
  enum class Kind : uint8_t { kNone, kBool, kText, kNumber, kObject, kList };
  Kind kind = Kind::kNone;
  bool flag = false;           // kBool
  std::string_view text;       // kText
  const Node* node = nullptr;  // kObject, kList: what reads the handle
  const void* ref = nullptr;   // kObject, kList: the handle
  size_t number = 0;           // kNumber: the number; kObject, kList: the node's own use

  static Value Bool(bool b) {
    Value v;
    v.kind = Kind::kBool;
    v.flag = b;
    return v;
  }
  static Value Text(std::string_view t) {
    Value v;
    v.kind = Kind::kText;
    v.text = t;
    return v;
  }
  static Value Number(size_t n) {
    Value v;
    v.kind = Kind::kNumber;
    v.number = n;
    return v;
  }
  static Value Object(const Node* node, const void* ref = nullptr, size_t extra = 0) {
    Value v;
    v.kind = Kind::kObject;
    v.node = node;
    v.ref = ref;
    v.number = extra;
    return v;
  }
  static Value List(const Node* node, const void* ref = nullptr, size_t extra = 0) {
    Value v = Object(node, ref, extra);
    v.kind = Kind::kList;
    return v;
  }
  bool found() const { return kind != Kind::kNone; }
};

// Reads objects and lists of one kind. Member is asked of objects, Size and
// Item of lists; the defaults answer nothing.
class Node {
 public:
  virtual ~Node() = default;
  virtual Value Member(const Value& self, std::string_view name) const;
  virtual size_t Size(const Value& self) const;
  virtual Value Item(const Value& self, size_t i) const;
};

// An object of named values kept in the object itself.
class Dict : public Node {
 public:
  Dict() = default;
  Dict(const Dict&) = delete;
  Dict& operator=(const Dict&) = delete;

  void Set(std::string name, std::string text);
  void Set(std::string name, bool value);
  // A nested object, owned by this one.
  Dict& Child(std::string name);
  Value Member(const Value& self, std::string_view name) const override;
  Value Find(std::string_view name) const;

 private:
  void Put(std::string name, Value v);
  std::vector<std::pair<std::string, Value>> m_entries;
  std::vector<std::unique_ptr<std::string>> m_texts;
  std::vector<std::unique_ptr<Dict>> m_children;
};

class Template {
 public:
  explicit Template(std::string_view text);
  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;
  ~Template();

  bool valid() const { return m_error.empty(); }
  // Why the text does not parse, in words for the user; empty when it does.
  const std::string& error() const { return m_error; }

  // Appends the rendering over stack (outermost first) to out. Names that
  // resolve to nothing are added to unknown. Nothing when not valid.
  void Render(const std::vector<Value>& stack, std::string* out, std::set<std::string>* unknown) const;

  struct Part;

 private:
  std::vector<Part> m_parts;
  std::string m_error;
};

}  // namespace cm::report::mustache
