// Windows only, private to the layer: the lower file API's Win32 helpers (files/windows/
// FilePrimitives.h) that the file-system object's side stands on, and the few helpers it shares.
// Like those, they keep the lower file API's error contract (files/FileAccess.h): a failure is the
// host's error, returned or set as a std::error_code. No header outside fileio/windows/ includes
// this one.
#pragma once

#include "files/windows/FilePrimitives.h"

#include <string>
#include <string_view>
#include <vector>

#include "fileio/FileSystemObject.h"
#include "fileio/Values.h"

namespace fileio::windows {

// The lower file API's helpers this layer stands on, under the same names here.
using files::windows::DeleteByHandle;
using files::windows::ErrorCodeOf;
using files::windows::FolderFromCall;
using files::windows::FolderLinkRemovable;
using files::windows::FullPath;
using files::windows::HoldFolder;
using files::windows::IsFolder;
using files::windows::IsLink;
using files::windows::IsNotFound;
using files::windows::IsReadOnlyItem;
using files::windows::JoinLong;
using files::windows::LastErrorCode;
using files::windows::ListFolder;
using files::windows::ListedEntry;
using files::windows::LongPath;
using files::windows::Narrow;
using files::windows::NativeOf;
using files::windows::OwnAttributes;
using files::windows::ReadAt;
using files::windows::RemoveFileItself;
using files::windows::RemoveFolderLink;
using files::windows::RenameOver;
using files::windows::TargetAttributes;
using files::windows::TemporaryCandidate;
using files::windows::Widen;
using files::windows::WriteAll;

}  // namespace fileio::windows
