#include "convert/Selection.h"

#include <algorithm>

#include "base/Utf8.h"
#include "files/AsciiText.h"
#include "files/PathText.h"

namespace convert {
namespace {

// Windows compares names in either case, and takes "\" as a separator.
bool WindowsNames() { return files::PreferredSeparator() == '\\'; }

std::string AsTheFileSystemCompares(std::string_view text) {
  std::string result(text);
  if (WindowsNames()) {
    std::replace(result.begin(), result.end(), '\\', '/');
    result = files::AsciiLowered(result);
  }
  return result;
}

enum class Kind { Literal, One, Star, AnyRun, AnyFolders };  // c, ?, *, **, **/

struct Token {
  Kind kind;
  char literal = 0;
};

std::vector<Token> Tokens(std::string_view pattern) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '?') {
      tokens.push_back({Kind::One});
    } else if (pattern[i] != '*') {
      tokens.push_back({Kind::Literal, pattern[i]});
    } else if (i + 1 < pattern.size() && pattern[i + 1] == '*') {
      std::size_t end = i;
      while (end < pattern.size() && pattern[end] == '*') ++end;
      const bool slash = end < pattern.size() && pattern[end] == '/';
      tokens.push_back({slash ? Kind::AnyFolders : Kind::AnyRun});
      i = slash ? end : end - 1;
    } else {
      tokens.push_back({Kind::Star});
    }
  }
  return tokens;
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view path) {
  // reached[j]: the tokens so far can match path[0, j). One pass per token over the path.
  const std::size_t size = path.size();
  std::vector<char> reached(size + 1, 0), next(size + 1, 0);
  reached[0] = 1;
  for (const Token& token : Tokens(pattern)) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    switch (token.kind) {
      case Kind::Literal:
        for (std::size_t j = 0; j < size; ++j) next[j + 1] = reached[j] && path[j] == token.literal;
        break;
      case Kind::One:
        for (std::size_t j = 0; j < size; ++j) {
          if (reached[j]) next[j + base::Utf8CharacterLength(path, j)] = 1;
        }
        break;
      case Kind::Star: {
        bool run = false;  // a reached position behind j with no "/" between
        for (std::size_t j = 0; j <= size; ++j) {
          if (j > 0 && path[j - 1] == '/') run = false;
          run = run || reached[j];
          next[j] = run;
        }
        break;
      }
      case Kind::AnyRun: {
        bool run = false;
        for (std::size_t j = 0; j <= size; ++j) next[j] = run = run || reached[j];
        break;
      }
      case Kind::AnyFolders: {  // nothing, or any run that ends in "/"
        bool run = false;
        for (std::size_t j = 0; j <= size; ++j) {
          next[j] = reached[j] || (j > 0 && path[j - 1] == '/' && run);
          run = run || reached[j];
        }
        break;
      }
    }
    reached.swap(next);
    for (char at : reached) any = any || at;
    if (!any) return false;
  }
  return reached[size] != 0;
}

void Selection::SetExtensions(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return;
  extensions_.clear();
  every_file_ = false;
  for (const auto& extension : extensions) {
    if (extension == "*") every_file_ = true;
    else extensions_.push_back(files::AsciiLowered(extension.substr(extension.starts_with('.') ? 1 : 0)));
  }
}

void Selection::Exclude(std::string_view pattern) {
  std::string text = AsTheFileSystemCompares(pattern);
  Pattern compiled{};
  compiled.folders_only = text.size() > 1 && text.ends_with('/');
  if (compiled.folders_only) text.pop_back();
  compiled.last_component = text.find('/') == std::string::npos && text.find("**") == std::string::npos;
  if (text.starts_with('/')) text.erase(0, 1);
  compiled.text = std::move(text);
  patterns_.push_back(std::move(compiled));
}

bool Selection::TakesName(std::string_view name) const {
  if (every_file_) return true;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = files::AsciiLowered(name.substr(dot + 1));
  return std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end();
}

bool Selection::Excludes(std::string_view relative, bool folder) const {
  if (patterns_.empty()) return false;
  const std::string path = AsTheFileSystemCompares(relative);
  const std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);  // npos + 1 is 0
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& pattern) {
    return (folder || !pattern.folders_only) && GlobMatches(pattern.text, pattern.last_component ? last : path);
  });
}

}  // namespace convert
