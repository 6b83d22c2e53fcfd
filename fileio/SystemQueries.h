// The direct queries of the host that FileIOC makes beside the file-system object: an item's
// attribute bits and a file's last-write time, and the MS-DOS packing of that time.
//
// The queries are defined by the platform layer and report as the lower file API does
// (files/FileAccess.h): they throw nothing but std::bad_alloc, and when they have no answer they
// set `error` to the host's code in std::system_category() (clearing it on success) and return 0.
// PackedDosDateTime is pure. All are safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <system_error>

#include "fileio/Values.h"

namespace fileio {

// The platform's attribute bits (see attribute:: in FileSystemObject.h) of whatever is at the
// path, a link itself included (a link that leads nowhere has the bits of the link alone).
// Fails when nothing is there.
std::int32_t ItemAttributes(const Text& path, std::error_code& error);

// The last-write time of the file at the path (a link is followed), in whole seconds since
// 1970-01-01 00:00:00 UTC. Fails when there is no file to open for its metadata; a folder is
// none, as on the platform, whose open of a folder needs a flag this query does not give.
std::int64_t LastWriteSeconds(const Text& path, std::error_code& error);

// A UTC time in seconds since 1970 as MS-DOS date (bits 0-15: day 0-4, month 5-8, years since
// 1980 9-15) and time (bits 16-31: seconds / 2 0-4, minutes 5-10, hours 11-15), read as a
// signed 32-bit integer. 0 for a time before 1980-01-01 or after 2107-12-31 23:59:59.
std::int32_t PackedDosDateTime(std::int64_t seconds);

}  // namespace fileio
