#include "core/Logging.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quen {
namespace {

struct Entry {
  std::string name;  // QLoggingCategory keeps the pointer, so the text lives here
  std::unique_ptr<QLoggingCategory> category;
};

}  // namespace

const QLoggingCategory& logCategory(const char* category) {
  static std::mutex mutex;
  static std::map<std::string, Entry> categories;
  std::lock_guard lock(mutex);
  auto [it, inserted] = categories.try_emplace(category);
  if (inserted) {
    it->second.name = std::string("com.quenbrook.") + category;
    it->second.category = std::make_unique<QLoggingCategory>(it->second.name.c_str());
  }
  return *it->second.category;
}

}  // namespace quen
