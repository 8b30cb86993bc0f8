#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/catalog/records.h"
#include "core/catalog/services.h"
#include "core/html/document.h"

// The Iran catalogue: listing pages (cards, paging) and title pages (download links, episodes)
// of the site at the `iranBase` address. Identifiers are "iran__" followed by the title's slug.
namespace lumaro::catalog {

// The listing address of a category key: "__movies__" and "__series__" have listings of their
// own, the genre keys of the menu have category pages, anything else is the home page.
std::string iranBaseFor(std::string_view iranBase, std::string_view category);

// The address a browse reads first for a page of a category.
std::string iranBrowseAddress(std::string_view iranBase, std::string_view category, long long page);

struct IranListing {
  std::vector<Movie> movies;
  long long totalPages = 1;
};

IranListing iranParseListDoc(const html::Document& document, std::string_view category,
                             std::string_view iranBase);
std::optional<Movie> iranExtractCard(const html::Selection& card, std::string_view category,
                                     std::string_view iranBase);

SourcePage browseIran(Services& ctx, long long page, const std::string& category,
                      std::stop_token stop = {});
SourcePage searchIran(Services& ctx, const std::string& query, const std::string& category,
                      std::stop_token stop = {});

// The address of a title's page.
std::string iranDetailAddress(std::string_view iranBase, std::string_view id);

// Everything on a title page as written there: film links are left as the page gives them.
Detail iranReadDetail(const html::Document& document, const std::string& id,
                      std::string_view iranBase);

// Everything on a title page; film links are resolved to their files. The only error is that of
// reading the page.
Result<Detail> detailIran(Services& ctx, const std::string& id, std::stop_token stop = {});

}  // namespace lumaro::catalog
