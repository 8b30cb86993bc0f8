#include "core/base/site_bases.h"

namespace lumaro::base {

SiteBases SiteBases::defaults() {
  return SiteBases{
      .f2mBase = "https://www.f2m.example",
      .iranBase = "https://www.uptv.example",
      .animeBase = "https://anime.example",
      .animeDirHost = "https://dl.anime.example",
      .uptvDownloadHost = "dl.uptv.example",
      .attachmentApiBase = "https://api.uptv.example",
      .updateSiteBase = "https://lumaro.example",
  };
}

SiteBases SiteBases::fromEnvironment(const EnvLookup& getenv) {
  SiteBases bases = defaults();
  const std::pair<const char*, std::string*> overrides[] = {
      {"LUMARO_F2M_BASE", &bases.f2mBase},
      {"LUMARO_IRAN_BASE", &bases.iranBase},
      {"LUMARO_ANIME_BASE", &bases.animeBase},
      {"LUMARO_ANIME_DIR_HOST", &bases.animeDirHost},
      {"LUMARO_UPTV_DOWNLOAD_HOST", &bases.uptvDownloadHost},
      {"LUMARO_ATTACHMENT_API_BASE", &bases.attachmentApiBase},
      {"LUMARO_UPDATE_SITE_BASE", &bases.updateSiteBase},
  };
  for (auto [name, field] : overrides) {
    if (auto value = getenv(name)) {
      // A closing "/" would double up when paths are appended.
      while (!value->empty() && value->back() == '/')
        value->pop_back();
      if (!value->empty()) *field = *value;
    }
  }
  return bases;
}

}  // namespace lumaro::base
