#pragma once
// The address under which the catalogue's model downloads live.
#include <string>

namespace wexhollow::test::model_downloads {

inline const std::string kBase = std::string("https://") + WEXHOLLOW_DOWNLOAD_HOST + "/model";

}  // namespace wexhollow::test::model_downloads
