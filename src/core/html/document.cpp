#include "core/html/document.h"

// The HTML library's internal headers (its public api.h clashes in C++).
#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <myhtml/myhtml.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/base/text.h"

namespace lumaro::html {

namespace {

using Clock = std::chrono::steady_clock;

// Pages are parsed in pieces so a hostile page is noticed early: deeper nesting than this,
// or a parse that runs longer, makes the page unreadable (both grow the parse time
// quadratically in this library).
constexpr std::size_t kParsePiece = 16 * 1024;
constexpr std::size_t kMaxOpenElements = 4096;
constexpr auto kMaxParseTime = std::chrono::seconds(3);

constexpr std::uint32_t kNone = UINT32_MAX;
// The library's "no such tag", which a compound without a tag name carries.
constexpr myhtml_tag_id_t kAnyTag = MyHTML_TAG__UNDEF;

bool isElement(const myhtml_tree_node_t* node) {
  return node->tag_id > MyHTML_TAG__DOCTYPE;
}

// Selectors are program constants, but the library reads out of bounds on some malformed
// ones: refuse a group whose brackets or quotes do not balance.
bool looksBalanced(std::string_view group) {
  int round = 0, square = 0;
  char quote = 0;
  for (char c : group) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '\'':
      case '"':
        quote = c;
        break;
      case '(':
        ++round;
        break;
      case ')':
        if (--round < 0) return false;
        break;
      case '[':
        ++square;
        break;
      case ']':
        if (--square < 0) return false;
        break;
      default:
        break;
    }
  }
  return round == 0 && square == 0 && quote == 0 && !group.empty();
}

// The selectors the readers use are simple: type, class and attribute selectors (present,
// equal, containing) joined by descendant combinators, in comma-separated groups. Those are
// matched here over the numbered tree with an index by tag and class, far cheaper than the
// library's finder walking the whole tree once per selector; anything else goes to the finder.
struct AttributeTest {
  enum class Kind { Present, Equals, Contains } kind = Kind::Present;
  std::string name;  // lower case
  std::string value;
  std::optional<base::TextSearch> search;  // of the value, for Contains
};
struct Compound {
  std::string tag;  // lower case; empty for any element
  std::vector<std::string> classes;
  std::vector<AttributeTest> attributes;
};
using ComplexSelector = std::vector<Compound>;  // ancestors first, joined by descendant spaces

bool isIdentCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Parses a group of the simple kind, or nothing when it uses anything more.
std::optional<std::vector<ComplexSelector>> parseSimpleGroup(std::string_view group) {
  std::vector<ComplexSelector> selectors(1);
  std::size_t i = 0;
  auto ident = [&]() {
    std::size_t start = i;
    while (i < group.size() && isIdentCharacter(group[i]))
      ++i;
    return std::string(group.substr(start, i - start));
  };
  bool compoundOpen = false;
  while (i < group.size()) {
    char c = group[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      ++i;
      compoundOpen = false;
      continue;
    }
    if (c == ',') {
      if (selectors.back().empty()) return std::nullopt;
      selectors.emplace_back();
      ++i;
      compoundOpen = false;
      continue;
    }
    if (!compoundOpen) {
      selectors.back().emplace_back();
      compoundOpen = true;
      if (c == '*') {
        ++i;
        continue;
      }
      if (isIdentCharacter(c)) {
        selectors.back().back().tag = base::asciiLower(ident());
        continue;
      }
    }
    Compound& compound = selectors.back().back();
    if (c == '.') {
      ++i;
      std::string name = ident();
      if (name.empty()) return std::nullopt;
      compound.classes.push_back(std::move(name));
    } else if (c == '[') {
      ++i;
      AttributeTest test;
      test.name = base::asciiLower(ident());
      if (test.name.empty() || i >= group.size()) return std::nullopt;
      if (group[i] != ']') {
        if (group.substr(i).starts_with("*=")) {
          test.kind = AttributeTest::Kind::Contains;
          i += 2;
        } else if (group[i] == '=') {
          test.kind = AttributeTest::Kind::Equals;
          i += 1;
        } else {
          return std::nullopt;
        }
        if (i >= group.size()) return std::nullopt;
        if (group[i] == '\'' || group[i] == '"') {
          char quote = group[i++];
          std::size_t close = group.find(quote, i);
          if (close == std::string_view::npos) return std::nullopt;
          test.value = std::string(group.substr(i, close - i));
          if (test.value.find('\\') != std::string::npos) return std::nullopt;
          i = close + 1;
        } else {
          test.value = ident();
          if (test.value.empty()) return std::nullopt;
        }
        if (test.kind == AttributeTest::Kind::Contains) {
          if (test.value.empty()) return std::nullopt;
          test.search.emplace(test.value);
        }
        if (i >= group.size() || group[i] != ']') return std::nullopt;
      }
      ++i;
      compound.attributes.push_back(std::move(test));
    } else {
      return std::nullopt;  // ids, pseudo-classes, other combinators: the finder's work
    }
  }
  if (selectors.back().empty()) return std::nullopt;
  return selectors;
}

// Hashes texts so maps keyed by std::string are searched with a view, without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// One parser and selector engine. The library is not thread-safe, so each thread makes its
// own; trees keep their engine alive, and the engine's lock serialises a tree handed to
// another thread against new parses on the engine's thread.
struct Engine {
  std::mutex mutex;
  myhtml_t* myhtml = nullptr;
  mycss_t* mycss = nullptr;
  mycss_entry_t* entry = nullptr;
  modest_finder_t* finder = nullptr;
  std::unordered_map<std::string, mycss_selectors_list_t*> compiled;  // null: unusable
  // Groups of the simple kind as parsed, by their text; nothing for a group beyond it.
  std::unordered_map<std::string, std::optional<std::vector<ComplexSelector>>, TextHash,
                     std::equal_to<>>
      simpleGroups;

  Engine() {
    myhtml = myhtml_create();
    myhtml_init(myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
    mycss = mycss_create();
    mycss_init(mycss);
    entry = mycss_entry_create();
    mycss_entry_init(mycss, entry);
    finder = modest_finder_create_simple();
  }

  // Runs when the last tree of the engine is gone, so trees always go before the parser.
  ~Engine() {
    for (auto& [text, list] : compiled)
      if (list) mycss_selectors_list_destroy(mycss_entry_selectors(entry), list, true);
    modest_finder_destroy(finder, true);
    mycss_entry_destroy(entry, true);
    mycss_destroy(mycss, true);
    myhtml_destroy(myhtml);
  }

  // Called with the lock held.
  mycss_selectors_list_t* selectorList(const std::string& group) {
    auto it = compiled.find(group);
    if (it != compiled.end()) return it->second;
    mycss_selectors_list_t* list = nullptr;
    if (looksBalanced(group)) {
      mystatus_t status = 0;
      list = mycss_selectors_parse(mycss_entry_selectors(entry), MyENCODING_UTF_8, group.data(),
                                   group.size(), &status);
      if (list && (status != 0 || (list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD))) {
        mycss_selectors_list_destroy(mycss_entry_selectors(entry), list, true);
        list = nullptr;
      }
    }
    compiled.emplace(group, list);
    return list;
  }

  // Called with the lock held. Every document of the thread asks the same few groups, so
  // each is parsed once.
  const std::optional<std::vector<ComplexSelector>>& simpleGroup(std::string_view group) {
    auto it = simpleGroups.find(group);
    if (it != simpleGroups.end()) return it->second;
    std::optional<std::vector<ComplexSelector>> parsed;
    if (looksBalanced(group)) parsed = parseSimpleGroup(group);
    return simpleGroups.emplace(std::string(group), std::move(parsed)).first->second;
  }
};

// The node's fields are read directly, as the library's one-line accessors would: numbering
// and reading pass over every node of a page.
std::optional<std::uint32_t> numberOf(const myhtml_tree_node_t* node) {
  auto data = reinterpret_cast<std::uintptr_t>(node->data);
  if (data == 0) return std::nullopt;
  return static_cast<std::uint32_t>(data - 1);
}

std::string_view nodeText(const myhtml_tree_node_t* node) {
  const myhtml_token_node_t* token = node->token;
  if (token == nullptr || token->str.data == nullptr) return {};
  return {token->str.data, token->str.length};
}

// An attribute by its lower-case name (the tokenizer stores names in lower case), read from
// the node's own list: cheaper than the library's search, which compares without case.
std::string_view attributeValue(const myhtml_tree_node_t* node, std::string_view name,
                                bool& present) {
  present = false;
  if (node->token == nullptr) return {};
  for (const myhtml_token_attr_t* attribute = node->token->attr_first; attribute;
       attribute = attribute->next) {
    const mycore_string_t& key = attribute->key;
    // Names are a few bytes: compared in place rather than through a library call each.
    if (key.length != name.size() || !base::occursAt({key.data, key.length}, 0, name)) continue;
    present = true;
    const mycore_string_t& value = attribute->value;
    return value.data ? std::string_view(value.data, value.length) : std::string_view();
  }
  return {};
}

bool isClassSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Calls `visit` with each white-space separated token of a class attribute until it returns
// true; whether one did. Read byte by byte: std::string_view::find_first_of would make a
// library call per byte.
template <class Visit>
bool anyClassToken(std::string_view classes, Visit visit) {
  std::size_t at = 0;
  while (at < classes.size()) {
    while (at < classes.size() && isClassSeparator(classes[at]))
      ++at;
    std::size_t start = at;
    while (at < classes.size() && !isClassSeparator(classes[at]))
      ++at;
    if (at > start && visit(classes.substr(start, at - start))) return true;
  }
  return false;
}

bool hasClassToken(std::string_view classes, std::string_view wanted) {
  if (classes == wanted) return true;  // the usual lone class
  if (classes.find(wanted) == std::string_view::npos) return false;
  return anyClassToken(classes, [wanted](std::string_view token) { return token == wanted; });
}

std::shared_ptr<Engine> threadEngine() {
  thread_local std::shared_ptr<Engine> engine = std::make_shared<Engine>();
  return engine;
}

}  // namespace

namespace detail {

// A parsed tree with every node numbered in document (pre-order) order. Each node's subtree
// is the number range [n, end[n]), so "below a node" and document order are integer tests.
struct Tree {
  std::shared_ptr<Engine> engine;
  myhtml_tree_t* tree = nullptr;
  std::vector<myhtml_tree_node_t*> nodes;
  std::vector<std::uint32_t> ends;
  std::vector<std::uint32_t> parents;
  // Each node's tag and element children, kept beside the numbers: the selector walks read
  // them for thousands of nodes, and a library node is a cache miss of its own.
  std::vector<std::uint32_t> tags;
  std::vector<std::uint32_t> childElements;
  // The numbers of the non-empty text nodes, ascending, and for each node the place in that
  // list where the text below it begins: the text below a node is a walk over text alone,
  // never over the elements between.
  std::vector<std::uint32_t> textNodes;
  std::vector<std::uint32_t> firstText;
  // Where each text node's text starts in the document's whole text, and that text's length
  // last: an element's text is the piece between two of these.
  std::vector<std::size_t> textOffsets;
  // Elements by tag id and by class (keys view the tree's own attribute text), in document
  // order.
  std::vector<std::vector<std::uint32_t>> byTag;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> byClass;
  // Document-wide matches of each selector group asked so far, sorted, each once.
  std::unordered_map<std::string, std::vector<std::uint32_t>, TextHash, std::equal_to<>> matches;

  ~Tree() {
    std::lock_guard lock(engine->mutex);
    if (tree) myhtml_tree_destroy(tree);
  }

  // Numbers the nodes in document order and records what the queries read of them, all in
  // this one walk while each node is at hand: the selectors of every reader start from the
  // indexes by tag and class, and a library node read again later is a cache miss.
  void number() {
    std::size_t textLength = 0;
    ClassRun classRun;
    myhtml_tree_node_t* root = myhtml_tree_get_document(tree);
    std::vector<std::uint32_t> open;
    myhtml_tree_node_t* node = root;
    while (node) {
      auto n = static_cast<std::uint32_t>(nodes.size());
      nodes.push_back(node);
      ends.push_back(n + 1);
      parents.push_back(open.empty() ? kNone : open.back());
      tags.push_back(static_cast<std::uint32_t>(node->tag_id));
      childElements.push_back(0);
      firstText.push_back(static_cast<std::uint32_t>(textNodes.size()));
      // A node's number rides in its user data (offset by one: null means unnumbered), which
      // costs nothing to look up, unlike a table of tens of thousands of nodes.
      node->data = reinterpret_cast<void*>(std::uintptr_t{n} + 1);
      if (isElement(node)) {
        if (!open.empty()) ++childElements[open.back()];
        indexElement(n, node, classRun);
      } else if (node->tag_id == MyHTML_TAG__TEXT) {
        if (std::size_t length = nodeText(node).size(); length > 0) {
          textNodes.push_back(n);
          textOffsets.push_back(textLength);
          textLength += length;
        }
      }
      if (node->child) {
        open.push_back(n);
        node = node->child;
        continue;
      }
      while (true) {
        if (node == root) {
          node = nullptr;
          break;
        }
        if (node->next) {
          node = node->next;
          break;
        }
        node = node->parent;
        ends[open.back()] = static_cast<std::uint32_t>(nodes.size());
        open.pop_back();
      }
    }
    textOffsets.push_back(textLength);
  }

  // Neighbouring elements mostly share a class (rows of a list): the last class's list is tried
  // before the table.
  struct ClassRun {
    std::string_view name;
    std::vector<std::uint32_t>* list = nullptr;
  };

  void indexElement(std::uint32_t n, const myhtml_tree_node_t* node, ClassRun& run) {
    if (node->tag_id >= byTag.size()) byTag.resize(node->tag_id + 1);
    byTag[node->tag_id].push_back(n);
    bool present = false;
    std::string_view classes = attributeValue(node, "class", present);
    anyClassToken(classes, [&](std::string_view token) {
      if (run.list == nullptr || token != run.name) {
        run.list = &byClass[token];
        run.name = token;
      }
      if (run.list->empty() || run.list->back() != n) run.list->push_back(n);
      return false;
    });
  }

  bool elementAt(std::uint32_t n) const { return tags[n] > MyHTML_TAG__DOCTYPE; }

  // Where the text below node `n` lies in the document's whole text.
  TextSpan textSpan(std::uint32_t n) const {
    std::size_t from = firstText[n];
    std::size_t to = ends[n] < nodes.size() ? firstText[ends[n]] : textNodes.size();
    return {textOffsets[from], textOffsets[to] - textOffsets[from]};
  }

  // The last attribute read, so the selectors of a group tried on one node together read a
  // shared attribute once.
  struct AttributeMemo {
    std::uint32_t node = kNone;
    std::string_view name;
    std::string_view value;
    bool present = false;
  };

  std::string_view attributeOf(std::uint32_t n, std::string_view name, bool& present,
                               AttributeMemo& memo) const {
    if (memo.node != n || memo.name != name) {
      memo.node = n;
      memo.name = name;
      memo.value = attributeValue(nodes[n], name, memo.present);
    }
    present = memo.present;
    return memo.value;
  }

  bool matchesCompound(std::uint32_t n, const Compound& compound, myhtml_tag_id_t tag,
                       AttributeMemo& memo) const {
    if (!elementAt(n)) return false;
    if (!compound.tag.empty() && tags[n] != tag) return false;
    bool present = false;
    if (!compound.classes.empty()) {
      std::string_view classes = attributeOf(n, "class", present, memo);
      if (!present) return false;
      for (const std::string& wanted : compound.classes)
        if (!hasClassToken(classes, wanted)) return false;
    }
    for (const AttributeTest& test : compound.attributes) {
      std::string_view value = attributeOf(n, test.name, present, memo);
      if (!present) return false;
      if (test.kind == AttributeTest::Kind::Equals && value != test.value) return false;
      if (test.kind == AttributeTest::Kind::Contains && !test.search->foundIn(value)) return false;
    }
    return true;
  }

  // The elements a compound can match at all: those of its first class, else of its tag, else
  // every node (checked one by one).
  const std::vector<std::uint32_t>* candidates(const Compound& compound,
                                               myhtml_tag_id_t tag) const {
    static const std::vector<std::uint32_t> none;
    if (!compound.classes.empty()) {
      auto it = byClass.find(std::string_view(compound.classes.front()));
      return it == byClass.end() ? &none : &it->second;
    }
    if (!compound.tag.empty()) return tag < byTag.size() ? &byTag[tag] : &none;
    return nullptr;
  }

  // The tag id of each compound of a selector (kAnyTag where it names none), or nothing when it
  // names a tag the page never used: then it matches nothing.
  std::optional<std::vector<myhtml_tag_id_t>> tagIdsOf(const ComplexSelector& selector) const {
    std::vector<myhtml_tag_id_t> tags;
    for (const Compound& compound : selector) {
      myhtml_tag_id_t tag = kAnyTag;
      if (!compound.tag.empty()) {
        tag = myhtml_tag_id_by_name(tree, compound.tag.data(), compound.tag.size());
        if (tag == kAnyTag) return std::nullopt;
      }
      tags.push_back(tag);
    }
    return tags;
  }

  // Whether node `n` matches a selector of the simple kind, whose compounds have `tags`.
  bool chainMatchesAt(std::uint32_t n, const ComplexSelector& selector,
                      const std::vector<myhtml_tag_id_t>& tags, AttributeMemo& memo) const {
    if (!matchesCompound(n, selector.back(), tags.back(), memo)) return false;
    // Descendant combinators only: the nearest matching ancestor is always the best one.
    std::uint32_t at = parents[n];
    for (std::size_t k = selector.size() - 1; k-- > 0;) {
      while (at != kNone && !matchesCompound(at, selector[k], tags[k], memo))
        at = parents[at];
      if (at == kNone) return false;
      at = parents[at];
    }
    return true;
  }

  // The elements matching the group whose text holds a byte at one of `offsets` of the whole
  // text, in document order, each once: found from each text node up through its ancestors,
  // so the cost is the page's depth, not its size. Called with the engine lock held.
  std::vector<std::uint32_t> holdingText(const std::vector<std::size_t>& offsets,
                                         std::string_view group) {
    std::vector<std::uint32_t> around;  // the elements above the text nodes
    // A walk up stops at a node an earlier walk passed (its ancestors were taken then), so many
    // places under deeply nested blocks cost the nodes once, not once per place.
    std::vector<bool> passed(nodes.size(), false);
    for (std::size_t offset : offsets) {
      if (offset >= textOffsets.back()) continue;
      // The text node whose text starts last at or before the offset (text nodes are never
      // empty, so it holds the offset).
      auto after = std::upper_bound(textOffsets.begin(), textOffsets.end() - 1, offset);
      std::uint32_t textNode = textNodes[static_cast<std::size_t>(after - textOffsets.begin()) - 1];
      for (std::uint32_t p = parents[textNode]; p != kNone && !passed[p]; p = parents[p]) {
        passed[p] = true;
        if (elementAt(p)) around.push_back(p);
      }
    }
    inDocumentOrderOnce(around);
    const auto& simple = engine->simpleGroup(group);
    if (!simple) {
      std::erase_if(around, [&](std::uint32_t n) { return !matchesGroup(n, group); });
      return around;
    }
    std::vector<std::vector<myhtml_tag_id_t>> tags;
    for (const ComplexSelector& selector : *simple)
      tags.push_back(tagIdsOf(selector).value_or(std::vector<myhtml_tag_id_t>{}));
    AttributeMemo memo;
    std::erase_if(around, [&](std::uint32_t n) {
      for (std::size_t k = 0; k < simple->size(); ++k) {
        if (!tags[k].empty() && chainMatchesAt(n, (*simple)[k], tags[k], memo)) return false;
      }
      return true;
    });
    return around;
  }

  // Matches of a group of the simple kind, in document order, each once.
  std::vector<std::uint32_t> simpleMatches(const std::vector<ComplexSelector>& group) {
    struct Prepared {
      const ComplexSelector* selector;
      std::vector<myhtml_tag_id_t> tags;
      const std::vector<std::uint32_t>* candidates;  // null: every node
    };
    std::vector<Prepared> prepared;
    for (const ComplexSelector& selector : group) {
      auto tags = tagIdsOf(selector);
      if (!tags) continue;
      const std::vector<std::uint32_t>* list = candidates(selector.back(), tags->back());
      prepared.push_back({&selector, std::move(*tags), list});
    }
    std::vector<std::uint32_t> found;
    std::size_t walks = 0;
    // A chain whose first compound is rarer than its last (a class of one block against every
    // paragraph) is followed down from the first.
    std::erase_if(prepared, [&](const Prepared& entry) {
      if (entry.selector->size() < 2) return false;
      const std::vector<std::uint32_t>* top =
          candidates(entry.selector->front(), entry.tags.front());
      auto size = [&](const std::vector<std::uint32_t>* list) {
        return list ? list->size() : nodes.size();
      };
      if (size(top) >= size(entry.candidates)) return false;
      std::vector<std::uint32_t> chain = chainFromTheTop(*entry.selector, entry.tags, top);
      found.insert(found.end(), chain.begin(), chain.end());
      ++walks;
      return true;
    });
    AttributeMemo memo;
    auto matchesChain = [&](const Prepared& entry, std::uint32_t n) {
      return chainMatchesAt(n, *entry.selector, entry.tags, memo);
    };
    // The selectors that share candidates are tried together in one walk of them, so a node
    // is found once per walk and a single walk needs no sorting.
    std::vector<bool> walked(prepared.size(), false);
    for (std::size_t first = 0; first < prepared.size(); ++first) {
      if (walked[first]) continue;
      const std::vector<std::uint32_t>* list = prepared[first].candidates;
      std::vector<const Prepared*> together;
      for (std::size_t k = first; k < prepared.size(); ++k) {
        if (walked[k] || prepared[k].candidates != list) continue;
        walked[k] = true;
        together.push_back(&prepared[k]);
      }
      ++walks;
      if (list && std::any_of(together.begin(), together.end(), [&](const Prepared* entry) {
            return entry->selector->size() == 1 && coveredByCandidates(entry->selector->front());
          })) {
        found.insert(found.end(), list->begin(), list->end());  // every candidate matches
        continue;
      }
      if (list && holdsAnyOfOneAttribute(together, found, *list)) continue;
      auto tryNode = [&](std::uint32_t n) {
        for (const Prepared* entry : together) {
          if (matchesChain(*entry, n)) {
            found.push_back(n);
            return;
          }
        }
      };
      if (list) {
        for (std::uint32_t n : *list)
          tryNode(n);
      } else {
        for (std::uint32_t n = 0; n < nodes.size(); ++n)
          tryNode(n);
      }
    }
    if (walks > 1) inDocumentOrderOnce(found);
    return found;
  }

  // Selectors that each ask only whether one attribute of the candidates' tag contains a text
  // (links to actors, cast or stars) are answered in one pass over each value, looking for
  // all the texts at once. False, and nothing found, for a walk of any other kind.
  template <class Prepared>
  bool holdsAnyOfOneAttribute(const std::vector<const Prepared*>& together,
                              std::vector<std::uint32_t>& found,
                              const std::vector<std::uint32_t>& list) const {
    if (together.size() < 2) return false;
    const Compound& model = together.front()->selector->front();
    for (const Prepared* entry : together) {
      const ComplexSelector& selector = *entry->selector;
      if (selector.size() != 1 || selector.front().tag.empty() ||
          selector.front().tag != model.tag || !selector.front().classes.empty() ||
          selector.front().attributes.size() != 1)
        return false;
      const AttributeTest& test = selector.front().attributes.front();
      if (test.kind != AttributeTest::Kind::Contains || test.name != model.attributes.front().name)
        return false;
    }
    // Each text is looked for at the places of its rarest byte; texts sharing that byte are
    // tried together at each of its places.
    std::vector<char> anchors;
    for (const Prepared* entry : together) {
      char anchor = entry->selector->front().attributes.front().search->anchorByte();
      if (std::find(anchors.begin(), anchors.end(), anchor) == anchors.end())
        anchors.push_back(anchor);
    }
    const std::string& name = model.attributes.front().name;
    auto holds = [&](std::string_view value) {
      for (char anchor : anchors) {
        for (std::size_t at = 0; at < value.size(); ++at) {
          const void* hit = std::memchr(value.data() + at, anchor, value.size() - at);
          if (hit == nullptr) break;
          at = static_cast<std::size_t>(static_cast<const char*>(hit) - value.data());
          for (const Prepared* entry : together) {
            const base::TextSearch& search = *entry->selector->front().attributes.front().search;
            if (search.anchorByte() == anchor && search.occursAround(value, at)) return true;
          }
        }
      }
      return false;
    };
    for (std::uint32_t n : list) {
      bool present = false;
      std::string_view value = attributeValue(nodes[n], name, present);
      if (present && holds(value)) found.push_back(n);
    }
    return true;
  }

  // Whether every candidate of a compound matches it: a lone tag or a lone class, whose
  // candidates are exactly that tag's or that class's elements.
  static bool coveredByCandidates(const Compound& compound) {
    if (!compound.attributes.empty()) return false;
    return compound.classes.empty() ? !compound.tag.empty()
                                    : compound.classes.size() == 1 && compound.tag.empty();
  }

  // Matches of one descendant chain followed from its first compound down: each step keeps the
  // candidates of the next compound that lie below what the step before kept.
  std::vector<std::uint32_t> chainFromTheTop(const ComplexSelector& selector,
                                             const std::vector<myhtml_tag_id_t>& tags,
                                             const std::vector<std::uint32_t>* top) {
    AttributeMemo memo;
    std::vector<std::uint32_t> scope;
    auto keepMatching = [&](const Compound& compound, myhtml_tag_id_t tag,
                            const std::vector<std::uint32_t>* list, std::uint32_t from,
                            std::uint32_t to, std::vector<std::uint32_t>& into) {
      if (list == nullptr) {
        for (std::uint32_t n = from; n < to; ++n)
          if (matchesCompound(n, compound, tag, memo)) into.push_back(n);
        return;
      }
      for (auto it = std::lower_bound(list->begin(), list->end(), from);
           it != list->end() && *it < to; ++it)
        if (matchesCompound(*it, compound, tag, memo)) into.push_back(*it);
    };
    keepMatching(selector.front(), tags.front(), top, 0, static_cast<std::uint32_t>(nodes.size()),
                 scope);
    for (std::size_t k = 1; k < selector.size() && !scope.empty(); ++k) {
      const std::vector<std::uint32_t>* list = candidates(selector[k], tags[k]);
      std::vector<std::uint32_t> next;
      std::uint32_t coveredTo = 0;
      for (std::uint32_t above : scope) {
        // A kept node inside an earlier one adds nothing the earlier one did not.
        if (above < coveredTo) continue;
        coveredTo = ends[above];
        keepMatching(selector[k], tags[k], list, above + 1, ends[above], next);
      }
      scope = std::move(next);
    }
    return scope;
  }

  // Sorts node numbers and drops repeats through a bit per node: linear in the tree.
  void inDocumentOrderOnce(std::vector<std::uint32_t>& found) const {
    std::vector<std::uint64_t> bits((nodes.size() + 63) / 64, 0);
    for (std::uint32_t n : found)
      bits[n / 64] |= std::uint64_t{1} << (n % 64);
    found.clear();
    for (std::size_t word = 0; word < bits.size(); ++word) {
      for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1)
        found.push_back(static_cast<std::uint32_t>(word * 64 + std::countr_zero(rest)));
    }
  }

  // Called with the engine lock held.
  const std::vector<std::uint32_t>& documentMatches(std::string_view group) {
    auto it = matches.find(group);
    if (it != matches.end()) return it->second;
    std::string key(group);
    if (const auto& simple = engine->simpleGroup(group)) {
      return matches.emplace(std::move(key), simpleMatches(*simple)).first->second;
    }
    std::vector<std::uint32_t> found = finderMatches(key);
    return matches.emplace(std::move(key), std::move(found)).first->second;
  }

  // Matches by the library's finder, for selectors beyond the simple kind.
  std::vector<std::uint32_t> finderMatches(const std::string& key) {
    std::vector<std::uint32_t> found;
    if (mycss_selectors_list_t* list = engine->selectorList(key)) {
      myhtml_collection_t* collection = nullptr;
      modest_finder_by_selectors_list(engine->finder, myhtml_tree_get_document(tree), list,
                                      &collection);
      if (collection) {
        for (std::size_t i = 0; i < collection->length; ++i) {
          if (auto number = numberOf(collection->list[i]); number && isElement(collection->list[i]))
            found.push_back(*number);
        }
        myhtml_collection_destroy(collection);
      }
      // The finder groups matches by selector and repeats them: restore document order.
      inDocumentOrderOnce(found);
    }
    return found;
  }

  bool matchesGroup(std::uint32_t n, std::string_view group) {
    const auto& all = documentMatches(group);
    return std::binary_search(all.begin(), all.end(), n);
  }

  std::string_view textOfNode(std::uint32_t textNode) const { return nodeText(nodes[textNode]); }

  // Appends the text below node `n` until `out` holds `limit` bytes.
  void appendText(std::uint32_t n, std::string& out, std::size_t limit = SIZE_MAX) const {
    for (std::size_t i = firstText[n]; i < textNodes.size() && textNodes[i] < ends[n]; ++i) {
      if (out.size() >= limit) break;
      std::string_view text = textOfNode(textNodes[i]);
      out.append(text.substr(0, limit - out.size()));
    }
  }

  // The text below node `n`, at most `limit` bytes: in place when one text node holds it.
  std::string_view textView(std::uint32_t n, std::string& scratch, std::size_t limit) const {
    std::size_t from = firstText[n];
    if (from >= textNodes.size() || textNodes[from] >= ends[n]) return {};
    if (from + 1 == textNodes.size() || textNodes[from + 1] >= ends[n])
      return textOfNode(textNodes[from]).substr(0, limit);
    scratch.clear();
    appendText(n, scratch, limit);
    return scratch;
  }

  std::size_t childElementCount(std::uint32_t n) const { return childElements[n]; }
};

}  // namespace detail

Result<Document> Document::parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // The library crashes finishing a parse that was given no bytes at all; a lone space is
  // dropped by the tree builder, so the page stays an empty document.
  if (text.empty()) text = " ";
  auto tree = std::make_shared<detail::Tree>();
  tree->engine = threadEngine();
  std::lock_guard lock(tree->engine->mutex);
  tree->tree = myhtml_tree_create();
  if (tree->tree == nullptr || myhtml_tree_init(tree->tree, tree->engine->myhtml) != 0) {
    if (tree->tree) myhtml_tree_destroy(tree->tree);
    tree->tree = nullptr;
    return fail("HTML parser unavailable");
  }
  // <noscript> content is raw text, as in a browser that runs scripts.
  tree->tree->flags = static_cast<myhtml_tree_flags>(tree->tree->flags | MyHTML_TREE_FLAGS_SCRIPT);
  myhtml_encoding_set(tree->tree, MyENCODING_UTF_8);

  auto began = Clock::now();
  for (std::size_t at = 0; at < text.size(); at += kParsePiece) {
    std::size_t length = std::min(kParsePiece, text.size() - at);
    myhtml_parse_chunk_single(tree->tree, text.data() + at, length);
    if (tree->tree->open_elements && tree->tree->open_elements->length > kMaxOpenElements)
      return fail("page nested too deeply to read");
    if (Clock::now() - began > kMaxParseTime) return fail("page too slow to read");
  }
  myhtml_parse_chunk_end(tree->tree);
  tree->number();
  return Document(std::move(tree));
}

Document::Document(std::shared_ptr<detail::Tree> tree) : tree_(std::move(tree)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Selection Document::find(std::string_view selectorGroup) const {
  if (!tree_) return {};
  std::lock_guard lock(tree_->engine->mutex);
  return Selection(tree_, tree_->documentMatches(selectorGroup));
}

Selection Document::holdingText(const std::vector<std::size_t>& offsets,
                                std::string_view selectorGroup) const {
  if (!tree_) return {};
  std::lock_guard lock(tree_->engine->mutex);
  return Selection(tree_, tree_->holdingText(offsets, selectorGroup));
}

std::string Document::text() const {
  if (!tree_) return {};
  std::lock_guard lock(tree_->engine->mutex);
  std::string out;
  out.reserve(tree_->textOffsets.back());
  tree_->appendText(0, out);
  return out;
}

Selection Selection::first() const {
  return at(0);
}

Selection Selection::at(std::size_t index) const {
  if (index >= nodes_.size()) return {};
  return Selection(tree_, {nodes_[index]});
}

Selection Selection::find(std::string_view selectorGroup) const {
  if (nodes_.empty()) return {};
  std::lock_guard lock(tree_->engine->mutex);
  const auto& all = tree_->documentMatches(selectorGroup);
  std::vector<std::uint32_t> found;
  for (std::uint32_t scope : nodes_) {
    auto from = std::upper_bound(all.begin(), all.end(), scope);
    auto to = std::lower_bound(from, all.end(), tree_->ends[scope]);
    found.insert(found.end(), from, to);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return Selection(tree_, std::move(found));
}

std::string Selection::text() const {
  if (nodes_.empty()) return {};
  std::lock_guard lock(tree_->engine->mutex);
  std::string out;
  for (std::uint32_t n : nodes_)
    tree_->appendText(n, out);
  return out;
}

std::string Selection::text(std::size_t maxBytes) const {
  if (nodes_.empty() || maxBytes == 0) return {};
  std::lock_guard lock(tree_->engine->mutex);
  std::string out;
  for (std::uint32_t n : nodes_) {
    if (out.size() >= maxBytes) break;
    tree_->appendText(n, out, maxBytes);
  }
  return out;
}

std::string Selection::attr(std::string_view name) const {
  if (nodes_.empty()) return {};
  std::lock_guard lock(tree_->engine->mutex);
  bool present = false;
  return std::string(attributeValue(tree_->nodes[nodes_.front()], base::asciiLower(name), present));
}

bool Selection::hasAttr(std::string_view name) const {
  if (nodes_.empty()) return false;
  std::lock_guard lock(tree_->engine->mutex);
  bool present = false;
  attributeValue(tree_->nodes[nodes_.front()], base::asciiLower(name), present);
  return present;
}

std::size_t Selection::childElementCount() const {
  if (nodes_.empty()) return 0;
  std::lock_guard lock(tree_->engine->mutex);
  return tree_->childElementCount(nodes_.front());
}

// An element's reads touch only its own finished tree, never the engine that other trees are
// parsed with, so visits take no lock.
void Selection::forEach(const std::function<void(const Element&)>& visit) const {
  for (std::uint32_t n : nodes_)
    visit(Element(tree_.get(), n));
}

bool Selection::anyOf(const std::function<bool(const Element&)>& holds) const {
  return std::any_of(nodes_.begin(), nodes_.end(),
                     [&](std::uint32_t n) { return holds(Element(tree_.get(), n)); });
}

std::string_view Element::attr(std::string_view lowerCaseName) const {
  bool present = false;
  return attributeValue(tree_->nodes[node_], lowerCaseName, present);
}

bool Element::hasAttr(std::string_view lowerCaseName) const {
  bool present = false;
  attributeValue(tree_->nodes[node_], lowerCaseName, present);
  return present;
}

std::string_view Element::text(std::string& scratch, std::size_t maxBytes) const {
  return tree_->textView(node_, scratch, maxBytes);
}

TextSpan Element::textSpan() const {
  return tree_->textSpan(node_);
}

std::size_t Element::childElementCount() const {
  return tree_->childElementCount(node_);
}

std::string Selection::tagName() const {
  if (nodes_.empty()) return {};
  std::lock_guard lock(tree_->engine->mutex);
  myhtml_tree_node_t* node = tree_->nodes[nodes_.front()];
  std::size_t length = 0;
  const char* name = myhtml_tag_name_by_id(node->tree, node->tag_id, &length);
  return name ? std::string(name, length) : std::string();
}

Selection Selection::parent() const {
  if (nodes_.empty()) return {};
  std::lock_guard lock(tree_->engine->mutex);
  std::vector<std::uint32_t> found;
  for (std::uint32_t n : nodes_) {
    std::uint32_t p = tree_->parents[n];
    if (p != kNone && tree_->elementAt(p)) found.push_back(p);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return Selection(tree_, std::move(found));
}

Selection Selection::ancestorsMatching(std::string_view selectorGroup) const {
  if (nodes_.empty()) return {};
  std::lock_guard lock(tree_->engine->mutex);
  std::vector<std::uint32_t> found;
  for (std::uint32_t p = tree_->parents[nodes_.front()]; p != kNone; p = tree_->parents[p]) {
    if (tree_->elementAt(p) && tree_->matchesGroup(p, selectorGroup)) found.push_back(p);
  }
  return Selection(tree_, std::move(found));
}

Selection Selection::followingSiblingsMatching(std::string_view selectorGroup) const {
  if (nodes_.empty()) return {};
  std::lock_guard lock(tree_->engine->mutex);
  std::vector<std::uint32_t> found;
  for (auto* sibling = tree_->nodes[nodes_.front()]->next; sibling; sibling = sibling->next) {
    if (!isElement(sibling)) continue;
    auto number = numberOf(sibling);
    if (!number) continue;
    std::uint32_t n = *number;
    if (tree_->matchesGroup(n, selectorGroup)) found.push_back(n);
  }
  return Selection(tree_, std::move(found));
}

}  // namespace lumaro::html
