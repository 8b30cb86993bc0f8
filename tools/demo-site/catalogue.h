#pragma once

#include <string>
#include <vector>

namespace lumaro::demo {

// One made-up title of the demo catalogue. The same list feeds all three catalogue sites.
struct DemoTitle {
  int id = 0;         // the F2M post number and the UpTV content number
  std::string slug;   // latin, hyphenated
  std::string title;  // as shown on the cards
  std::string persianTitle;
  int year = 0;
  bool series = false;
  bool anime = false;  // listed on the Anime site
  double imdb = 0;
  std::vector<std::string> genres;  // F2M genre slugs
  std::string synopsis;
  std::string persianSynopsis;
  int minutes = 0;
  std::string country;  // Persian country name
  std::vector<std::string> cast;
};

// The whole demo catalogue, made once.
const std::vector<DemoTitle>& demoTitles();

// Persian name of an F2M genre slug ("drama" -> "درام").
std::string persianGenre(const std::string& slug);

// A file name made from a title: "Quiet.Harbour.2023.1080p.Dubbed.mkv".
std::string dottedName(const DemoTitle& title);

}  // namespace lumaro::demo
