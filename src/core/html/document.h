#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace lumaro::html {

namespace detail {
struct Tree;
}

class Selection;

// A piece of a document's whole text (Document::text()).
struct TextSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// One element handed to a visitor of Selection::forEach or anyOf. Its texts are views into the
// document (or into the caller's scratch text), valid while the visited selection keeps the
// document alive. Reads take no copy and no lock (they touch only this document's finished
// tree, never the parser other pages are read with), which keeps a page of a thousand links
// cheap to scrape.
class Element {
 public:
  // An attribute by its lower-case name; absent gives the empty text.
  std::string_view attr(std::string_view lowerCaseName) const;
  bool hasAttr(std::string_view lowerCaseName) const;
  // The element's text as Selection::text gives it, at most `maxBytes` of it. A text held in
  // one text node is answered in place; a text of several is gathered into `scratch` (whose
  // earlier content is dropped), so the view lasts until `scratch` changes.
  std::string_view text(std::string& scratch, std::size_t maxBytes = SIZE_MAX) const;
  // Where the element's text lies in the document's whole text: the same bytes, found
  // without reading them.
  TextSpan textSpan() const;
  // The number of element children.
  std::size_t childElementCount() const;

 private:
  friend class Selection;
  Element(const detail::Tree* tree, std::uint32_t node) : tree_(tree), node_(node) {}
  const detail::Tree* tree_;
  std::uint32_t node_;
};

// A parsed HTML document. Elements are found by CSS selector groups ("a, b"), always in
// document order and each element once. Selectors must be constant texts written in the
// program (the parser underneath misbehaves on some malformed selectors); an unbalanced one
// gives an empty selection.
//
// A document and its selections may be handed between threads, but one document is queried
// by one thread at a time. Selections keep the document alive.
class Document {
 public:
  // Parses page text leniently as a browser would. A leading byte order mark is dropped.
  // Fails only on pages built to stall the parser (hostile nesting depth or parse time).
  static Result<Document> parse(std::string_view text);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // All elements below the document matching the selector group.
  Selection find(std::string_view selectorGroup) const;
  // The elements matching the selector group whose text holds the byte at one of `offsets` of
  // text(), in document order, each once. Found from those bytes up, so it costs the depth of
  // the page, not its size.
  Selection holdingText(const std::vector<std::size_t>& offsets,
                        std::string_view selectorGroup) const;
  // All text of the document (script and style contents included).
  std::string text() const;

 private:
  explicit Document(std::shared_ptr<detail::Tree> tree);
  std::shared_ptr<detail::Tree> tree_;
};

// An ordered set of elements of one document (possibly empty). Every accessor that reads
// a single element (attr, childElementCount) reads the first one.
class Selection {
 public:
  Selection() = default;

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }

  // The first element, or an empty selection.
  Selection first() const;
  // The element at `index` as a selection of one, or an empty selection.
  Selection at(std::size_t index) const;

  // Elements strictly below any element of this selection that match the selector group,
  // in document order, each once.
  Selection find(std::string_view selectorGroup) const;
  // All text nodes below the elements, in document order, concatenated without separators;
  // white space unchanged, script and style contents included.
  std::string text() const;
  // The first `maxBytes` bytes of text() (a multi-byte character at the cut may be split).
  // Costs time in proportion to what it answers, however much text lies below, so a caller
  // that only wants short texts stays fast on pages of deeply nested large blocks.
  std::string text(std::size_t maxBytes) const;
  // An attribute of the first element; absent (or no element) gives the empty text.
  std::string attr(std::string_view name) const;
  bool hasAttr(std::string_view name) const;
  // The number of element children of the first element.
  std::size_t childElementCount() const;
  // The lower-case tag name of the first element ("" when empty).
  std::string tagName() const;

  // The parent elements (each once, in document order).
  Selection parent() const;
  // The ancestors of the first element that match the selector group, nearest first.
  Selection ancestorsMatching(std::string_view selectorGroup) const;
  // The siblings after the first element that match the selector group, in document order.
  Selection followingSiblingsMatching(std::string_view selectorGroup) const;

  // Calls `visit` with each element in document order (a visitor may query the document
  // again).
  void forEach(const std::function<void(const Element&)>& visit) const;
  // Whether `holds` is true of an element, asking in document order until one answers yes.
  bool anyOf(const std::function<bool(const Element&)>& holds) const;

  // Iteration yields each element as a selection of one.
  class Iterator {
   public:
    Iterator(const Selection* owner, std::size_t index) : owner_(owner), index_(index) {}
    Selection operator*() const { return owner_->at(index_); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const Selection* owner_;
    std::size_t index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, nodes_.size()); }

 private:
  friend class Document;
  Selection(std::shared_ptr<detail::Tree> tree, std::vector<std::uint32_t> nodes)
      : tree_(std::move(tree)), nodes_(std::move(nodes)) {}

  std::shared_ptr<detail::Tree> tree_;
  std::vector<std::uint32_t> nodes_;  // pre-order numbers, ascending
};

}  // namespace lumaro::html
