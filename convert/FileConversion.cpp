#include "convert/FileConversion.h"

#include <algorithm>
#include <memory>
#include <new>

#include "convert/Conversion.h"
#include "fileio/access/PathText.h"

namespace convert {

using fileio::Byte;
using fileio::KeepResult;
using fileio::OpenFolder;
using fileio::OutputFile;
using fileio::OutputState;
using fileio::SourceFile;

namespace {

constexpr char kPrefix = '!';

SkipReason ReasonFor(KeepResult result) {
  switch (result) {
    case KeepResult::ReadOnly: return SkipReason::OutputReadOnly;
    case KeepResult::Folder: return SkipReason::OutputIsFolder;
    case KeepResult::NameTooLong: return SkipReason::OutputNameTooLong;
    case KeepResult::Source: return SkipReason::OutputIsSource;
    case KeepResult::AppendOnly: return SkipReason::OutputAppendOnly;
    case KeepResult::MustStay: return SkipReason::OutputTaken;
    case KeepResult::Kept:
    case KeepResult::Failed: break;
  }
  return SkipReason::CannotWrite;
}

SkipReason ReasonFor(OutputState state) { return ReasonFor(fileio::RefusalFor(state)); }

// An output noted in the run's WrittenOutputs (where it has them) from its start, and forgotten
// again unless it is kept.
class NotedOutput {
 public:
  explicit NotedOutput(WrittenOutputs* written) : written_(written) {}
  ~NotedOutput() {
    if (written_ != nullptr && noted_ && !kept_) written_->Forget(identity_);
  }
  NotedOutput(const NotedOutput&) = delete;
  NotedOutput& operator=(const NotedOutput&) = delete;

  // Notes `output` as written for `source`; false, with `error` set, when its identity cannot be had.
  bool Note(const OutputFile& output, const SourceFile& source, const std::string& source_path,
            std::error_code& error) {
    if (written_ == nullptr) return true;
    identity_ = output.Identity(error);
    if (error) return false;
    written_->Note(identity_, source.Identity(), source_path);
    noted_ = true;
    return true;
  }
  // What Keep() asks: the file at the output's name must stay when the run wrote it for another
  // source, which is then `written_for`.
  fileio::MustStay MustStay(const SourceFile& source, std::string& written_for) const {
    if (written_ == nullptr) return nullptr;
    return [this, &source, &written_for](const fileio::FileIdentity& there) {
      written_for = written_->WrittenForOther(there, source.Identity());
      return !written_for.empty();
    };
  }
  void Kept() { kept_ = true; }

 private:
  WrittenOutputs* written_;
  fileio::FileIdentity identity_;
  bool noted_ = false, kept_ = false;
};

// Fills `outcome` with the result of copying the negation of `source` (whose identity says it
// holds `size` bytes) into a new output, noted in `written` where given. `looked`: the output's
// name was looked at just now.
void Stream(SourceFile& source, const OpenFolder& output_folder, const FileJob& job, bool looked,
            StreamBuffer& stream_buffer, WrittenOutputs* written, FileOutcome& outcome) {
  Byte* buffer = stream_buffer.Data();
  if (buffer == nullptr) {
    outcome.reason = SkipReason::CannotRead;
    outcome.error = std::make_error_code(std::errc::not_enough_memory);
    return;
  }
  std::error_code error;
  OutputFile output = OutputFile::Create(output_folder, job.output, source, error);
  if (error) {
    outcome.reason = SkipReason::CannotWrite;
    outcome.error = error;
    return;
  }
  NotedOutput noted(written);
  if (!noted.Note(output, source, outcome.source, error)) {
    outcome.reason = SkipReason::CannotWrite;
    outcome.error = error;
    return;
  }
  if (job.output_seen) output.ExpectReplace();
  if (looked) output.NameLookedAt();
  const auto size = static_cast<std::uint64_t>(source.Identity().size);
  std::uint64_t done = 0;
  while (done < size) {
    auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(StreamBuffer::kSize, size - done));
    std::size_t got = source.Read(buffer, wanted, error);
    if (error) {
      outcome.reason = SkipReason::CannotRead;
      outcome.error = error;
      return;
    }
    if (got == 0) {  // shorter than it said: never pad, never keep
      outcome.reason = SkipReason::SourceChanged;
      return;
    }
    NegateBytes(buffer, got);
    output.Write(buffer, got, error);
    if (error) {
      outcome.reason = SkipReason::CannotWrite;
      outcome.error = error;
      return;
    }
    done += got;
  }
  if (source.IdentityNow(error) != source.Identity() || error) {
    outcome.reason = SkipReason::SourceChanged;
    return;
  }
  std::string written_for;
  const KeepResult kept = output.Keep(error, noted.MustStay(source, written_for));
  if (kept != KeepResult::Kept) {
    outcome.reason = ReasonFor(kept);
    outcome.error = error;
    outcome.written_for = std::move(written_for);
    return;
  }
  noted.Kept();
  outcome.converted = true;
  outcome.bytes = size;
}

}  // namespace

StreamBuffer::StreamBuffer() : data_(static_cast<Byte*>(::operator new[](kSize, kAlignment, std::nothrow))) {}

StreamBuffer::~StreamBuffer() { ::operator delete[](data_, kAlignment); }

bool IsPrefixed(const std::string& name) { return name.size() > 1 && name[0] == kPrefix; }

std::string ToggledName(const std::string& name) { return IsPrefixed(name) ? name.substr(1) : kPrefix + name; }

FolderPlan PlanFolder(fileio::FolderListing listing, Direction direction, const Selection& selection,
                      const std::string& relative) {
  FolderPlan plan;
  plan.listing = std::move(listing);
  const fileio::FolderListing& entries = plan.listing;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto type = entries.Type(i);
    if (type != fileio::EntryType::Folder && type != fileio::EntryType::File) continue;
    const std::string name(entries.Name(i));
    if (type == fileio::EntryType::Folder) {
      if (!selection.Excludes(relative + name, true)) plan.subfolders.push_back(static_cast<std::uint32_t>(i));
    } else if (fileio::IsTemporaryName(name)) {
      plan.temporaries.push_back(static_cast<std::uint32_t>(i));
    } else if (!selection.TakesName(name)) {
      ++plan.left_alone;
    } else if (IsSourceFor(direction, name) && !selection.Excludes(relative + name, false)) {
      plan.jobs.push_back(static_cast<std::uint32_t>(i));
    }
  }
  // Join each job with the job whose source is its output (union-find, the smaller index as root).
  const std::size_t count = plan.jobs.size();
  plan.flags.assign(count, 0);
  std::vector<std::uint32_t> parent;
  auto root = [&](std::uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t output = entries.Find(ToggledName(std::string(entries.Name(plan.jobs[i]))));
    if (output == entries.size()) continue;
    plan.flags[i] |= FolderPlan::kOutputListed;
    auto other = std::lower_bound(plan.jobs.begin(), plan.jobs.end(), static_cast<std::uint32_t>(output));
    if (other == plan.jobs.end() || *other != output) continue;
    plan.flags[i] |= FolderPlan::kOutputIsSource;
    if (parent.empty()) {
      parent.resize(count);
      for (std::size_t j = 0; j < count; ++j) parent[j] = static_cast<std::uint32_t>(j);
    }
    const std::uint32_t a = root(static_cast<std::uint32_t>(i)), b = root(static_cast<std::uint32_t>(other - plan.jobs.begin()));
    parent[std::max(a, b)] = std::min(a, b);
  }
  if (parent.empty()) return plan;  // no chain longer than one: the run order is the listing's
  // Chains in the order of their first file (their root), each in listing order.
  for (std::size_t i = 0; i < count; ++i) parent[i] = root(static_cast<std::uint32_t>(i));
  plan.order.resize(count);
  for (std::size_t i = 0; i < count; ++i) plan.order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(plan.order.begin(), plan.order.end(), [&](std::uint32_t a, std::uint32_t b) { return parent[a] < parent[b]; });
  for (std::size_t position = 1; position < count; ++position) {
    if (parent[plan.order[position]] == parent[plan.order[position - 1]]) plan.flags[plan.order[position]] |= FolderPlan::kJoinsPrevious;
  }
  return plan;
}

FileJob FolderPlan::Job(std::size_t job) const {
  std::string name(listing.Name(jobs[job]));
  std::string output = ToggledName(name);
  const bool listed = (flags[job] & kOutputListed) != 0;
  return {.name = std::move(name),
          .output = std::move(output),
          .output_listed = listed,
          .output_is_source = (flags[job] & kOutputIsSource) != 0,
          .output_seen = listed};
}

void SourceNotOpened(const std::error_code& error, FileOutcome& outcome) {
  // What stood there when the folder was listed is no readable file now, or never was one.
  const bool gone = error == std::errc::no_such_file_or_directory;
  outcome.reason = gone ? SkipReason::SourceChanged : SkipReason::CannotRead;
  if (!gone) outcome.error = error;
}

void ConvertOpened(SourceFile& source, const OpenFolder& output_folder, const FileJob& job, StreamBuffer& buffer,
                   const ConversionEnvironment& environment, FileOutcome& outcome) {
  std::error_code error;
  if (!environment.dry_run && !job.output_listed) {
    Stream(source, output_folder, job, false, buffer, environment.written, outcome);
    return;
  }
  // Looked at first, so that no temporary file is written for an output that must stay.
  OutputState state = output_folder.CheckOutput(job.output, source.Identity(), error);
  if (error) {
    outcome.reason = SkipReason::CannotWrite;
    outcome.error = error;
  } else if (state != OutputState::Replaceable) {
    outcome.reason = ReasonFor(state);
  } else if (!environment.dry_run) {
    Stream(source, output_folder, job, true, buffer, environment.written, outcome);
  } else if (!output_folder.Writable(error)) {  // what the real run would meet when it creates the output
    outcome.reason = SkipReason::CannotWrite;
    outcome.error = error;
  } else {
    outcome.converted = true;
    outcome.bytes = static_cast<std::uint64_t>(source.Identity().size);
  }
}

void RemoveLeftovers(const OpenFolder& folder, const FolderPlan& plan, const ConversionEnvironment& environment) {
  if (environment.dry_run || environment.action == Action::Check) return;  // runs that write nothing
  for (auto entry : plan.temporaries) folder.RemoveLeftover(std::string(plan.listing.Name(entry)));
}

FileOutcome ConvertInFolder(const OpenFolder& folder, const std::string& folder_path, const OutputPlace& place,
                            const FileJob& job, StreamBuffer& buffer, const ConversionEnvironment& environment) {
  return RunJob(folder, folder_path, place, job, environment, false, [&](SourceFile& source, FileOutcome& outcome) {
    if (place.absent) {  // only in a dry run: the real one makes the folder
      outcome.converted = true;
      outcome.bytes = static_cast<std::uint64_t>(source.Identity().size);
    } else {
      ConvertOpened(source, place.Beside() ? folder : place.folder, job, buffer, environment, outcome);
    }
  });
}

void ReportUnreadableFolder(const ConversionEnvironment& environment, const std::string& path,
                            const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return;
  FileOutcome outcome{fileio::WithoutTrailingSeparators(path), ""};
  outcome.reason = SkipReason::FolderUnreadable;
  outcome.error = error;
  environment.Report(outcome);
}

}  // namespace convert
