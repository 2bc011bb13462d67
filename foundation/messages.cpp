#include "foundation/messages.h"

namespace tallyvane {

const std::string UnhandledErrorText = std::string("ERROR : Please send this error message to ") +
                                       SupportEmailAddress + " for trouble solving.";

std::string FormatMessage(const char* pattern, const std::string& argument) {
  std::string text = pattern;
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

std::string FolderFieldMessage(const std::string& field, const std::string& folder, const std::string& problem) {
  return field + ": the folder \"" + folder + "\" " + problem + ".";
}

std::string WithDescription(const char* text, const std::string& description) {
  return std::string(text) + " : " + description;
}

std::string DescriptionOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace tallyvane
