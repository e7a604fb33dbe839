#pragma once
// Every entry the digest list names against its digest, and whether the
// list names all it must (ArchiveReader::verify).
#include "archive/reader.hpp"
#include "archive/zip_access.hpp"

namespace orvalix::archive {

// `c` is the archive's summary with its digest list.
Verification verify_entries(const ArchiveReader& r, const ArchiveReader::Contents& c, ZipAccess& m);

}  // namespace orvalix::archive
