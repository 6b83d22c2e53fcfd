// The conversion of one open source file into its output. Portable: all file work goes through
// the lower file API (files/FileAccess.h), so nothing here can be led out of an open
// folder.
//
// The source is read in pieces through its thread's StreamBuffer, negated piece by piece and
// appended to the output's temporary file, so memory does not grow with the file and no size is
// too large. Its identity (device, node, size, modification time) is taken from the open file
// first and checked again at the end: a source that changes meanwhile gives no output. A dry run
// looks at the output's name and folder, and reads and writes nothing.
#pragma once

#include "convert/ConversionEnvironment.h"
#include "convert/Job.h"
#include "convert/StreamBuffer.h"
#include "files/FileAccess.h"

namespace convert {

// Converts the open `source` of `job`, a file of `folder`, into `job.output` in `place` (an empty
// source gives an empty output: only Update asks for one); fills `outcome` (whose names are set).
// Refused where the output's name holds the source itself. In an absent place (only in a dry run)
// the output would be converted.
void ConvertOpened(files::SourceFile& source, const files::OpenFolder& folder, const OutputPlace& place,
                   const FileJob& job, StreamBuffer& buffer, const ConversionEnvironment& environment,
                   FileOutcome& outcome);

}  // namespace convert
