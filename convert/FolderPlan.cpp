#include "convert/FolderPlan.h"

#include <algorithm>

#include "files/PathText.h"

namespace convert {

FolderPlan PlanFolder(files::FolderListing listing, Direction direction, const Selection& selection,
                      const std::string& relative) {
  FolderPlan plan;
  plan.listing = std::move(listing);
  const files::FolderListing& entries = plan.listing;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto type = entries.Type(i);
    if (type != files::EntryType::Folder && type != files::EntryType::File) continue;
    const std::string name(entries.Name(i));
    if (type == files::EntryType::Folder) {
      if (!selection.Excludes(relative + name, true)) plan.subfolders.push_back(static_cast<std::uint32_t>(i));
    } else if (files::IsTemporaryName(name)) {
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

void RemoveLeftovers(const files::OpenFolder& folder, const FolderPlan& plan, const ConversionEnvironment& environment) {
  if (environment.dry_run || environment.action == Action::Check) return;  // runs that write nothing
  for (auto entry : plan.temporaries) folder.RemoveLeftover(std::string(plan.listing.Name(entry)));
}

void ReportUnreadableFolder(const ConversionEnvironment& environment, const std::string& path,
                            const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return;
  FileOutcome outcome{files::WithoutTrailingSeparators(path), ""};
  outcome.reason = SkipReason::FolderUnreadable;
  outcome.error = error;
  environment.Report(outcome);
}

}  // namespace convert
