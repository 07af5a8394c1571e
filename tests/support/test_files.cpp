/*
 * Gives tests a throwaway folder and whole-file byte access. TempDir makes a unique folder with
 * mkdtemp and removes its whole tree when destroyed. treeBytes builds on readBytes to snapshot a
 * folder as a map from relative path to contents, so two snapshots compare equal only if nothing
 * changed.
 */
#include "support/test_files.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace noctaris::test {

TempDir::TempDir(const std::filesystem::path& base) {
  std::string pattern = (base / "noctaris-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in the buffer itself, so the pattern must be a mutable
  // string and path_ is taken from it afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may take permissions away; give them back so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // Every call here reports through ec instead of throwing, so a failed cleanup never throws out
  // of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> treeBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    tree[std::filesystem::relative(entry.path(), folder).string()] =
        entry.is_directory() ? "<folder>" : readBytes(entry.path());
  }
  return tree;
}

}  // namespace noctaris::test
