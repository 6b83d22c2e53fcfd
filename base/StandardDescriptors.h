// The standard descriptors of a program that opens files.
//
// A program started with standard input, output or error closed (`>&-`, some services and cron
// set-ups) would get descriptor 0, 1 or 2 for the next file it opens, and whatever it then prints
// on that stream would land in the file. Both programs call OpenStandardDescriptors() first
// thing in main(), before any file is opened and before any other thread starts. Builds without
// Qt, so both programs link it; one implementation per platform (posix/).
#pragma once

namespace base {

// Opens the null device on each of the standard descriptors that is closed. False when one of
// them stays closed (the null device cannot be opened); the program must then open no file.
bool OpenStandardDescriptors();

}  // namespace base
