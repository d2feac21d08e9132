// A command line to start: the program part and its argument kept apart, so that no back-end has
// to guess where a path with blanks ends.
#pragma once

#include <string>
#include <utility>

namespace platform {

class Command {
 public:
  enum class Kind { None, Browser, Program };

  Command() = default;  // nothing to start
  static Command browser(std::u16string browser, std::u16string url) {
    return Command(Kind::Browser, std::move(browser), std::move(url));
  }
  static Command program(std::u16string path) {
    return Command(Kind::Program, std::move(path), {});
  }

  Kind kind() const { return kind_; }
  const std::u16string& program() const { return program_; }
  const std::u16string& argument() const { return argument_; }

  // The command line as one text: program, one blank, argument.
  std::u16string text() const {
    return kind_ == Kind::Browser ? program_ + u" " + argument_ : program_;
  }

 private:
  Command(Kind kind, std::u16string program, std::u16string argument)
      : kind_(kind), program_(std::move(program)), argument_(std::move(argument)) {}

  Kind kind_ = Kind::None;
  std::u16string program_;
  std::u16string argument_;
};

}  // namespace platform
