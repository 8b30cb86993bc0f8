#pragma once

#include <cstddef>
#include <cstdint>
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
