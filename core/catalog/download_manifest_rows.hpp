#pragma once
// The built-in manifest's rows, generated from download_manifest.tsv at build
// time in ascending byte order of address.
#include <cstddef>

#include "catalog/download_manifest.hpp"

#ifndef WEXHOLLOW_DOWNLOAD_HOST
#error "WEXHOLLOW_DOWNLOAD_HOST must name the model download host"
#endif
// model_base_url() as a literal, so that the rows need no construction.
#define WEXHOLLOW_MODEL_BASE_URL "https://" WEXHOLLOW_DOWNLOAD_HOST "/model"

namespace wexhollow {

extern const DownloadManifestEntry kDownloadManifestRows[];
extern const std::size_t kDownloadManifestRowCount;

}  // namespace wexhollow
