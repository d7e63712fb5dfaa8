#pragma once
// Points the hub client at a FakeHub for one test, with quick retries and a
// short idle time-out, and gives the test its own temporary folder.

#include "engine/download/HubClient.h"
#include "engine/download/testing/FakeHub.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quen::engine::testing {

class HubFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = hub::settings();
    hub::setSettings({hub_.base(), std::chrono::milliseconds(1), std::chrono::seconds(2)});
    char name[] = "/tmp/quen-download-XXXXXX";
    folder_ = ::mkdtemp(name);
  }
  void TearDown() override {
    hub_.release();
    hub::setSettings(saved_);
    std::filesystem::remove_all(folder_);
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  FakeHub hub_;
  std::filesystem::path folder_;

 private:
  hub::Settings saved_;
};

}  // namespace quen::engine::testing
