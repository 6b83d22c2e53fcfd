// The file version that a Windows executable or library (a PE image: .exe, .dll, ...) carries in
// its version resource.
//
// Pure and portable: it reads nothing but the bytes it is given, makes no platform call, keeps no
// state, and is safe to call from several threads. Every read is checked against the span, so any
// input (truncated, malformed, hostile) yields either the version or no value, never a crash or a
// read outside [data, data + size). Suitable as a fuzzing target.
//
// What it reads: DOS header ("MZ", e_lfanew) -> "PE\0\0" signature and COFF header -> optional
// header (PE32 or PE32+) -> resource data directory -> section table (to map the resource RVA to
// a file offset) -> resource tree: type 16 (version), then name 1 if present else the first name,
// then the first language -> VS_VERSIONINFO, key "VS_VERSION_INFO" -> VS_FIXEDFILEINFO (signature
// 0xFEEF04BD). Older formats (16-bit NE images) carry no PE header and yield no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fileio {

// The file version as "major.minor.build.revision" (dwFileVersionMS high and low word, then
// dwFileVersionLS high and low word, each in decimal); no value when the bytes are no PE image or
// carry no well-formed version resource.
std::optional<std::string> ReadFileVersion(const std::uint8_t* data, std::size_t size);

}  // namespace fileio
