#include "convert/FileConversion.h"

#include <algorithm>
#include <new>

#include "convert/Conversion.h"

namespace convert {

using files::Byte;
using files::KeepResult;
using files::OpenFolder;
using files::OutputFile;
using files::OutputState;
using files::SourceFile;

namespace {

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

SkipReason ReasonFor(OutputState state) { return ReasonFor(files::RefusalFor(state)); }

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
  files::MustStay MustStay(const SourceFile& source, std::string& written_for) const {
    if (written_ == nullptr) return nullptr;
    return [this, &source, &written_for](const files::FileIdentity& there) {
      written_for = written_->WrittenForOther(there, source.Identity());
      return !written_for.empty();
    };
  }
  void Kept() { kept_ = true; }

 private:
  WrittenOutputs* written_;
  files::FileIdentity identity_;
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

void ConvertOpened(SourceFile& source, const OpenFolder& folder, const OutputPlace& place, const FileJob& job,
                   StreamBuffer& buffer, const ConversionEnvironment& environment, FileOutcome& outcome) {
  if (place.absent) {  // only in a dry run: the real one makes the folder
    outcome.converted = true;
    outcome.bytes = static_cast<std::uint64_t>(source.Identity().size);
    return;
  }
  const OpenFolder& output_folder = place.For(folder);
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

}  // namespace convert
