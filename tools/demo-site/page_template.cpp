/*
 * A small Mustache-like template engine. parse turns template text into a tree of Nodes. Renderer
 * fetches each template through the lookup, parses it and walks the tree, appending to `out`. A
 * stack of Fields scopes resolves names, innermost first. Partials re-enter renderNamed with a
 * deeper depth and share the same scopes and output. Every failure comes back as an error string
 * prefixed with the template names on the way down.
 */
#include "page_template.h"

#include <utility>

namespace lumaro::demo {

namespace {

// Partials that include each other would never end.
constexpr int kMaxPartialDepth = 8;

struct Node {
  enum class Kind { text, value, section, inverted, partial } kind = Kind::text;
  std::string content;  // the text, or the name
  std::vector<Node> children;
};

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// Keeps a stack of Open frames, the first being the top level with an empty name. An opening tag
// adds its node to the parent frame and starts a frame that collects the section's body until its
// closing tag.
std::expected<std::vector<Node>, std::string> parse(std::string_view source) {
  struct Open {
    std::string name;
    std::vector<Node> nodes;
  };
  std::vector<Open> open(1);
  std::size_t textStart = 0;
  std::size_t at = 0;
  // Emits the literal text pending since textStart, and nothing when it is empty.
  auto addText = [&](std::size_t end) {
    if (end > textStart)
      open.back().nodes.push_back(
          {Node::Kind::text, std::string(source.substr(textStart, end - textStart)), {}});
  };
  while ((at = source.find("{{", at)) != std::string_view::npos) {
    std::size_t close = source.find("}}", at + 2);
    if (close == std::string_view::npos) return std::unexpected("a tag is not closed");
    std::string_view tag = source.substr(at + 2, close - at - 2);
    std::size_t tagEnd = close + 2;
    char sigil = tag.empty() ? '\0' : tag.front();
    bool block = sigil == '#' || sigil == '^' || sigil == '/' || sigil == '>';
    // Only spaces are trimmed, so "{{# items }}" names "items"; a tag of only spaces, or an empty
    // tag, is rejected below.
    std::string_view name = block ? tag.substr(1) : tag;
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    if (name.empty()) return std::unexpected("a tag without a name");

    // A block tag alone on its line takes the line with it.
    std::size_t cut = at;
    std::size_t resume = tagEnd;
    // For "  {{#items}}\n", the indentation and the newline are dropped with the tag. This also
    // applies to partials, so their indentation is not copied.
    if (block) {
      std::size_t lineStart = source.rfind('\n', at);
      lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
      std::size_t lineEnd = source.find('\n', tagEnd);
      std::size_t restEnd = lineEnd == std::string_view::npos ? source.size() : lineEnd;
      if (isBlank(source.substr(lineStart, at - lineStart)) &&
          isBlank(source.substr(tagEnd, restEnd - tagEnd))) {
        cut = lineStart;
        resume = lineEnd == std::string_view::npos ? source.size() : lineEnd + 1;
      }
    }
    addText(cut);
    textStart = at = resume;

    switch (sigil) {
      case '#':
      case '^':
        open.push_back({std::string(name), {}});
        // The section node is the last one in its parent frame, and stays last while its body
        // collects in the new frame; the closing tag depends on that.
        open[open.size() - 2].nodes.push_back(
            {sigil == '#' ? Node::Kind::section : Node::Kind::inverted, std::string(name), {}});
        break;
      case '/': {
        // A size of 1 means no section is open; sections must close innermost first.
        if (open.size() == 1 || open.back().name != name)
          return std::unexpected("{{/" + std::string(name) + "}} closes no open section");
        std::vector<Node> children = std::move(open.back().nodes);
        open.pop_back();
        open.back().nodes.back().children = std::move(children);
        break;
      }
      case '>':
        open.back().nodes.push_back({Node::Kind::partial, std::string(name), {}});
        break;
      default:
        open.back().nodes.push_back({Node::Kind::value, std::string(name), {}});
    }
  }
  addText(source.size());
  // Only the innermost unclosed section is reported.
  if (open.size() > 1) return std::unexpected("section " + open.back().name + " is not closed");
  return std::move(open.front().nodes);
}

class Renderer {
 public:
  explicit Renderer(const TemplateLookup& lookup) : lookup_(lookup) {}

  // renderTemplate starts at depth 0 and each partial adds 1, so more than 8 nested inclusions
  // fail. The template is parsed again at every inclusion.
  std::expected<void, std::string> renderNamed(std::string_view name, int depth) {
    if (depth > kMaxPartialDepth) return std::unexpected("templates include each other");
    auto source = lookup_(name);
    if (!source) return std::unexpected("no template " + std::string(name));
    auto nodes = parse(*source);
    if (!nodes) return std::unexpected(std::string(name) + ": " + nodes.error());
    auto done = renderNodes(*nodes, depth);
    if (!done) return std::unexpected(std::string(name) + ": " + done.error());
    return {};
  }

  std::vector<const Fields*> scopes;
  std::string out;

 private:
  // Searches one of the two maps of Fields, chosen by member pointer, from the innermost scope
  // outward. Texts and lists are separate, so a text used as a list reports "no list".
  template <typename Map>
  const typename Map::mapped_type* find(Map Fields::*member, std::string_view name) const {
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
      const Map& map = (*scope)->*member;
      if (auto it = map.find(name); it != map.end()) return &it->second;
    }
    return nullptr;
  }

  std::expected<void, std::string> renderNodes(const std::vector<Node>& nodes, int depth) {
    for (const Node& node : nodes) {
      switch (node.kind) {
        case Node::Kind::text:
          out += node.content;
          break;
        case Node::Kind::value: {
          const std::string* value = find(&Fields::texts, node.content);
          if (value == nullptr) return std::unexpected("no text " + node.content);
          out += escapeHTML(*value);
          break;
        }
        case Node::Kind::section:
        case Node::Kind::inverted: {
          const std::vector<Fields>* entries = find(&Fields::lists, node.content);
          if (entries == nullptr) return std::unexpected("no list " + node.content);
          // An inverted section renders once, in the current scope, only when the list is empty.
          if (node.kind == Node::Kind::inverted) {
            if (!entries->empty()) break;
            if (auto done = renderNodes(node.children, depth); !done) return done;
            break;
          }
          // Each entry becomes the innermost scope for one pass over the body; its names hide
          // outer ones.
          for (const Fields& entry : *entries) {
            scopes.push_back(&entry);
            auto done = renderNodes(node.children, depth);
            scopes.pop_back();
            if (!done) return done;
          }
          break;
        }
        case Node::Kind::partial:
          if (auto done = renderNamed(node.content, depth + 1); !done) return done;
          break;
      }
    }
    return {};
  }

  // Only a reference: the lookup must outlive the renderer, as the parameter of renderTemplate
  // does.
  const TemplateLookup& lookup_;
};

}  // namespace

Fields& Fields::text(std::string name, std::string value) {
  // A repeated name replaces the earlier value; list does the same.
  texts.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

Fields& Fields::list(std::string name, std::vector<Fields> entries) {
  lists.insert_or_assign(std::move(name), std::move(entries));
  return *this;
}

Fields& Fields::flag(std::string name, bool on) {
  // One empty entry shows the section once while adding no names, so names inside still resolve in
  // outer scopes.
  return list(std::move(name), on ? std::vector<Fields>(1) : std::vector<Fields>());
}

// "a<b" becomes "a&lt;b"; the reserve covers input without such characters.
std::string escapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::expected<std::string, std::string> renderTemplate(std::string_view name, const Fields& fields,
                                                       const TemplateLookup& lookup) {
  Renderer renderer(lookup);
  // The caller's fields form the outermost scope for every template and partial.
  renderer.scopes.push_back(&fields);
  if (auto done = renderer.renderNamed(name, 0); !done) return std::unexpected(done.error());
  return std::move(renderer.out);
}

}  // namespace lumaro::demo
