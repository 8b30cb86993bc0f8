#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro::demo {

// The values a template is filled with. Texts are escaped for HTML; lists repeat a section once
// per entry, and an entry's names hide the same names outside it.
struct Fields {
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, std::vector<Fields>, std::less<>> lists;

  Fields& text(std::string name, std::string value);
  Fields& list(std::string name, std::vector<Fields> entries);
  // A section shown once when `on`, else left out.
  Fields& flag(std::string name, bool on);
};

// Finds a template's text by its name (without ".html"); nothing for an unknown name.
using TemplateLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// & < > " as character references.
std::string escapeHTML(std::string_view text);

// Fills the template `name`:
//   {{name}}                   a text of the fields, escaped
//   {{#name}}...{{/name}}      the section once per entry of a list
//   {{^name}}...{{/name}}      the section when the list is empty
//   {{>name}}                  another template, filled with the same fields
// A section or partial tag alone on its line stands for no line of its own. An unknown name, a
// text used as a list or the other way round, or unbalanced sections make an error.
std::expected<std::string, std::string> renderTemplate(std::string_view name, const Fields& fields,
                                                       const TemplateLookup& lookup);

}  // namespace lumaro::demo
