#include "convert/Job.h"

#include <new>

#include "convert/FileConversion.h"
#include "convert/Twins.h"

namespace convert {

void NameOutcome(const std::string& folder_path, const OutputPlace& place, const FileJob& job, FileOutcome& outcome) {
  outcome.source = folder_path + job.name;
  outcome.output = (place.Beside() ? folder_path : place.path) + job.output;
}

void SourceNotOpened(const std::error_code& error, FileOutcome& outcome) {
  // What stood there when the folder was listed is no readable file now, or never was one.
  const bool gone = error == std::errc::no_such_file_or_directory;
  outcome.reason = gone ? SkipReason::SourceChanged : SkipReason::CannotRead;
  if (!gone) outcome.error = error;
}

FileOutcome DoAction(const files::OpenFolder& folder, const std::string& folder_path, const OutputPlace& place,
                     const FileJob& job, StreamBuffer& buffer, const ConversionEnvironment& environment) {
  if (environment.let_messages_through) environment.let_messages_through();
  FileOutcome outcome;
  try {
    NameOutcome(folder_path, place, job, outcome);
    std::error_code error;
    files::SourceFile source;
    if (place.in_tree.empty()) source = files::SourceFile::Open(folder, job.name, error);
    // An empty source is converted to nothing; the runs that look at twins look at its twin.
    if (!place.in_tree.empty()) {  // the source is not even opened
      outcome.reason = SkipReason::MirrorInTree;
      outcome.mirror = place.in_tree;
    } else if (error) {
      SourceNotOpened(error, outcome);
    } else if (environment.action != Action::Convert) {
      ActOnTwin(folder, place, job, source, buffer, environment, outcome);
    } else if (source.Identity().size == 0) {
      outcome.reason = SkipReason::Empty;
    } else {
      ConvertOpened(source, folder, place, job, buffer, environment, outcome);
    }
  } catch (const std::bad_alloc&) {
    // Like any other failure; the names are whole unless making them was what failed.
    outcome = FileOutcome{std::move(outcome.source), std::move(outcome.output)};
    outcome.reason = SkipReason::CannotRead;
    outcome.error = std::make_error_code(std::errc::not_enough_memory);
  }
  try {
    environment.Report(outcome);
  } catch (const std::bad_alloc&) {
    // No memory even to tell: the outcome is lost, the run goes on.
  }
  return outcome;
}

}  // namespace convert
