#pragma once
// An entry as it lies in the archive, checked (ArchiveReader::read_packed).
#include <optional>
#include <string_view>

#include "archive/reader.hpp"
#include "archive/zip_access.hpp"

namespace orvalix::archive {

std::optional<ArchiveReader::Packed> read_packed(ZipAccess& m, std::string_view name);

}  // namespace orvalix::archive
