// The conversion: which files a target stands for, the name each result is written under, and
// the byte negation itself.
//
// Contract: nothing here returns a status or lets a failure out. A file that cannot be converted
// is skipped and the run goes on; an observer, when the run's environment has one
// (ConversionEnvironment.h), is told each file's outcome. The source is never changed. An output is written beside its
// source (or, under --into, in the environment's other folder: Twins.h) under the toggled name
// (a leading "!" removed, or added) and takes the place of a file
// of that name in one step, only once it is complete; a read-only file at the output name is left
// as it is. A source that changes while it is read gives no output. A folder walk holds each
// folder open and reaches everything in it relative to that, never through a link, so nothing it
// writes can land outside the walked tree (FolderRun.h). File work goes through the lower file
// API (files/FileAccess.h); of FileIO(), the program's one FileIOC object, ProcessTarget asks
// only whether a ModeToggle target is a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/ConversionEnvironment.h"
#include "fileio/FileIOC.h"

namespace convert {

// Conversion modes.
inline constexpr std::int32_t ModeToggle = 0;  // one file; the name toggles
inline constexpr std::int32_t ModeEncode = 1;  // a folder tree; "!name" is written as "name"
inline constexpr std::int32_t ModeDecode = 2;  // a folder tree; "name" is written as "!name"

// The program's one FileIOC object, created on first use and kept until the program ends. It
// answers ProcessTarget's FileExists and the desktop program's FolderExists at its start
// (app/Module1.cpp), nothing else of either program: the rest goes through the lower file API.
fileio::FileIOC& FileIO();

// In ModeToggle: converts the target if it is an existing file. In the other modes: converts
// every file of the folder tree under the target that the environment's selection takes (by
// default those whose extension, in any case, is bmp, tga, txt or dat), in the mode's direction,
// on the calling thread: a FolderRun of no worker threads (FolderRun.h), whose outcomes come in
// the order of the tree. Each folder is listed whole before its files are converted, so files the
// run writes are not visited by it. Any other mode does nothing.
void ProcessTarget(const std::string& target, std::int32_t mode, const ConversionEnvironment& environment = {});

// Derives the output name of one file and, in ModeEncode and ModeDecode, lets through only names
// that fit the direction; then converts it (or does the environment's action with it).
void ProcessFile(const std::string& path, std::int32_t mode, const ConversionEnvironment& environment = {});

// Converts source into output: reads it in pieces, negates them and writes them under the output
// name, which lies beside the source or, under --into, in that folder; or does the environment's
// action with the two (Twins.h). Lets pending window messages through first (see
// ConversionEnvironment.h).
void ConvertFile(const std::string& source, const std::string& output, const ConversionEnvironment& environment = {});

// Replaces every byte b by (256 - b) mod 256, in place. Its own inverse.
void NegateBytes(std::uint8_t* data, std::size_t size);

}  // namespace convert
