// A desktop of the test's own: XDG folders under one root, and the lookups that read them done in
// a child process, since GIO reads its folders once per process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "tests/processes.h"

class PrivateDesktop : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("evalmenu-xdg-" + std::to_string(getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    for (const char* d : {"config", "data/applications", "sysconfig", "sysdata"})
      std::filesystem::create_directories(root_ / d);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Makes `exec` the default application for `type` (a MIME type or x-scheme-handler/...).
  void registerDefault(const std::string& type, const std::string& name, const std::string& exec,
                       const std::string& moreKeys = {}) {
    std::ofstream(root_ / "data/applications" / (name + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec
        << "\nMimeType=" << type << ";\n"
        << moreKeys;
    defaults_[type] = name;
    std::ofstream list(root_ / "config/mimeapps.list");
    list << "[Default Applications]\n";
    for (const auto& [t, n] : defaults_) list << t << "=" << n << ".desktop\n";
  }

  // What `body` returns, run in a child that sees only this desktop.
  std::string inDesktop(const std::function<std::string()>& body) {
    return test_processes::answerOfChild([&] {
      setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
      setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
      setenv("XDG_CONFIG_DIRS", (root_ / "sysconfig").c_str(), 1);
      setenv("XDG_DATA_DIRS", (root_ / "sysdata").c_str(), 1);
      unsetenv("XDG_CURRENT_DESKTOP");
      return body();
    });
  }

  std::filesystem::path root_;

 private:
  std::map<std::string, std::string> defaults_;
};
