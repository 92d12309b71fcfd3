// What the window tests share: a Qt application on the offscreen platform
// with the programs' font substitutions, scratch executable directories, and
// file mode bits that hold for root as well.
#pragma once

#include <gtest/gtest.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "window/forms/desktop_look.h"

namespace tavo::testing {

namespace fs = std::filesystem;

// A directory standing in for the one a program is installed in.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> made{0};
    path_ = fs::temp_directory_path() /
            ("tavo-forms-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
             std::to_string(++made));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& Path() const { return path_; }
  // The form's spelling of a directory: with a trailing "/".
  std::string Slash() const { return path_.string() + "/"; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  fs::path path_;
};

// While alive, this thread obeys file mode bits even when it runs as root
// (as CI does): the capabilities that override them are out of its effective
// set. A user without them is not affected.
#ifdef __linux__
class ModeBitsEnforced {
 public:
  ModeBitsEnforced() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~ModeBitsEnforced() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  ModeBitsEnforced(const ModeBitsEnforced&) = delete;
  ModeBitsEnforced& operator=(const ModeBitsEnforced&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};
#else
// Elsewhere the read-only attribute holds for every user.
class ModeBitsEnforced {};
#endif

// The environment the programs set for themselves, and none of the user's
// own port map: `configHome` stands in for the configuration directory, a
// scratch one of its own when none is given.
inline void PrepareWindowTestEnvironment(const char* configHome = nullptr) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  if (configHome == nullptr) {
    static const ScratchDir config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
  } else {
    qputenv("XDG_CONFIG_HOME", configHome);
  }
}

inline int RunWindowTests(int argc, char** argv) {
  PrepareWindowTestEnvironment();
  QApplication app(argc, argv);
  ApplyDesktopLook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace tavo::testing
