#include "platform/wmi/snapshot_provider.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <type_traits>

#include "foundation/messages.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "foundation/user_hooks.h"

namespace tallyvane::wmi {
namespace {

// A fault in the file, with where it is.
class SnapshotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool ReadWholeFile(const std::string& path, std::string& content, std::string& reason) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    reason = errno == ENOENT ? "the file does not exist"
                             : std::string("the file cannot be opened: ") + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    reason = std::string("the file cannot be read: ") + std::strerror(error);
    return false;
  }
  return true;
}

class SnapshotReader {
 public:
  explicit SnapshotReader(const std::string& content) : content_(content) {}

  std::map<std::string, std::vector<WmiInstance>> Read() {
    pugi::xml_document document;
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result parsed =
        document.load_buffer(content_.data(), content_.size(), options);
    if (!parsed) {
      throw SnapshotError("line " + std::to_string(LineOf(parsed.offset)) +
                          ": not well-formed XML (" + parsed.description() + ")");
    }
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "wmi-snapshot") {
      throw SnapshotError("the root element is \"" + std::string(root.name()) +
                          "\", not \"wmi-snapshot\"");
    }
    std::map<std::string, std::vector<WmiInstance>> classes;
    for (pugi::xml_node node : root.children()) {
      if (node.type() != pugi::node_element) {
        CheckNoText(node, "wmi-snapshot");
        continue;
      }
      if (std::string_view(node.name()) != "class") Fail(node, "unexpected element \"" + std::string(node.name()) + "\"");
      const char* name = node.attribute("name").value();
      const WmiClassSchema* schema = FindWmiClassSchema(name);
      if (schema == nullptr) Fail(node, "unknown class \"" + std::string(name) + "\"");
      auto [slot, inserted] = classes.try_emplace(ToLowerAscii(schema->ClassName));
      if (!inserted) Fail(node, "class " + std::string(schema->ClassName) + " is recorded twice");
      ReadClass(node, *schema, slot->second);
    }
    return classes;
  }

 private:
  const std::string& content_;

  std::size_t LineOf(std::ptrdiff_t offset) const {
    if (offset < 0) return 0;
    const auto end = content_.begin() + std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(content_.size()));
    return static_cast<std::size_t>(std::count(content_.begin(), end, '\n')) + 1;
  }

  [[noreturn]] void Fail(pugi::xml_node node, const std::string& what) const {
    throw SnapshotError("line " + std::to_string(LineOf(node.offset_debug())) + ": " + what);
  }

  // Only blank text may stand between the structural elements.
  void CheckNoText(pugi::xml_node node, std::string_view inside) const {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      const std::string_view text = node.value();
      if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        Fail(node, "unexpected text inside \"" + std::string(inside) + "\"");
      }
    }
  }

  void ReadClass(pugi::xml_node classNode, const WmiClassSchema& schema,
                 std::vector<WmiInstance>& instances) const {
    for (pugi::xml_node node : classNode.children()) {
      if (node.type() != pugi::node_element) {
        CheckNoText(node, "class");
        continue;
      }
      if (std::string_view(node.name()) != "instance") Fail(node, "unexpected element \"" + std::string(node.name()) + "\" in class " + std::string(schema.ClassName));
      instances.push_back(ReadInstance(node, schema));
    }
  }

  WmiInstance ReadInstance(pugi::xml_node instanceNode, const WmiClassSchema& schema) const {
    WmiInstance instance(schema.Properties.size());
    std::vector<bool> seen(schema.Properties.size(), false);
    for (pugi::xml_node node : instanceNode.children()) {
      if (node.type() != pugi::node_element) {
        CheckNoText(node, "instance");
        continue;
      }
      if (std::string_view(node.name()) != "property") Fail(node, "unexpected element \"" + std::string(node.name()) + "\" in an instance");
      const std::string name = node.attribute("name").value();
      int index = -1;
      for (std::size_t i = 0; i < schema.Properties.size(); ++i) {
        if (EqualsIgnoringCase(schema.Properties[i].Name, name)) {
          index = static_cast<int>(i);
          break;
        }
      }
      if (index < 0) Fail(node, std::string(schema.ClassName) + " has no property \"" + name + "\"");
      const auto at = static_cast<std::size_t>(index);
      if (seen[at]) Fail(node, "property " + name + " is recorded twice in one instance");
      seen[at] = true;
      instance[at] = ReadValue(node, schema.Properties[at]);
    }
    return instance;
  }

  static std::string TextOf(pugi::xml_node node) {
    std::string text;
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return text;
  }

  WmiValue ReadValue(pugi::xml_node node, const WmiPropertySchema& property) const {
    const pugi::xml_attribute nullAttribute = node.attribute("null");
    if (nullAttribute) {
      const std::string flag = ToLowerAscii(nullAttribute.value());
      if (flag != "true" && flag != "false") Fail(node, "null must be \"true\" or \"false\"");
      if (flag == "true") {
        if (node.first_child()) Fail(node, "a null property has no content");
        return WmiValue::Null();
      }
    }
    if (!property.IsArray) {
      for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) Fail(child, std::string(property.Name) + " is not an array");
      }
      return WmiValue::Of(ReadScalar(node, TextOf(node), property));
    }
    std::vector<WmiScalar> items;
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) {
        CheckNoText(child, property.Name);
        continue;
      }
      if (std::string_view(child.name()) != "item") Fail(child, "an array holds \"item\" elements only");
      for (pugi::xml_node grandChild : child.children()) {
        if (grandChild.type() == pugi::node_element) Fail(grandChild, "an item holds text only");
      }
      items.push_back(ReadScalar(child, TextOf(child), property));
    }
    return WmiValue::Array(std::move(items));
  }

  // A whole decimal number with an optional sign ("+" only for the unsigned types).
  template <typename T>
  WmiScalar Integer(pugi::xml_node node, const std::string& text, const WmiPropertySchema& property,
                    T low, T high) const {
    std::optional<T> value;
    if constexpr (std::is_signed_v<T>) {
      value = ParseSignedDigits(text);
    } else {
      value = ParseUnsignedDigits(std::string_view(text).substr(text.starts_with('+') ? 1 : 0));
    }
    if (!value || *value < low || *value > high) {
      Fail(node, "\"" + text + "\" is not a valid value of " + std::string(property.Name));
    }
    return *value;
  }

  WmiScalar ReadScalar(pugi::xml_node node, const std::string& text,
                       const WmiPropertySchema& property) const {
    using I = std::int64_t;
    using U = std::uint64_t;
    switch (property.Type) {
      case CimType::SInt8: return Integer<I>(node, text, property, -128, 127);
      case CimType::SInt16: return Integer<I>(node, text, property, -32768, 32767);
      case CimType::SInt32:
        return Integer<I>(node, text, property, std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
      case CimType::SInt64:
        return Integer<I>(node, text, property, std::numeric_limits<I>::min(),
                          std::numeric_limits<I>::max());
      case CimType::UInt8: return Integer<U>(node, text, property, 0, 255);
      case CimType::UInt16: return Integer<U>(node, text, property, 0, 65535);
      case CimType::UInt32:
        return Integer<U>(node, text, property, 0, std::numeric_limits<std::uint32_t>::max());
      case CimType::UInt64:
        return Integer<U>(node, text, property, 0, std::numeric_limits<U>::max());
      case CimType::Real32:
      case CimType::Real64: {
        double value = 0;
        const char* last = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data(), last, value);
        const bool outOfRange = property.Type == CimType::Real32 && std::isfinite(value) &&
                                std::fabs(value) > std::numeric_limits<float>::max();
        if (text.empty() || ec != std::errc() || ptr != last || outOfRange) {
          Fail(node, "\"" + text + "\" is not a valid value of " + std::string(property.Name));
        }
        return value;
      }
      case CimType::Boolean: {
        const std::string flag = ToLowerAscii(text);
        if (flag == "true") return true;
        if (flag == "false") return false;
        Fail(node, "\"" + text + "\" is not a Boolean (" + std::string(property.Name) + ")");
      }
      default:
        return text;
    }
  }
};

}  // namespace

struct SnapshotWmiProvider::Impl {
  std::string path;
  std::string failure;  // empty when the file is usable
  std::map<std::string, std::vector<WmiInstance>> classes;  // by lower-case class name
  std::once_flag logOnce;
};

SnapshotWmiProvider::SnapshotWmiProvider(std::string path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  std::string content;
  std::string reason;
  if (!ReadWholeFile(impl_->path, content, reason)) {
    impl_->failure = reason;
    return;
  }
  try {
    impl_->classes = SnapshotReader(content).Read();
  } catch (const std::exception& error) {
    impl_->classes.clear();
    impl_->failure = error.what();
  }
}

SnapshotWmiProvider::~SnapshotWmiProvider() = default;

bool SnapshotWmiProvider::IsUsable() const { return impl_->failure.empty(); }

const std::string& SnapshotWmiProvider::FailureReason() const { return impl_->failure; }

bool SnapshotWmiProvider::Enumerate(const WmiClassSchema& schema, std::vector<WmiInstance>& instances) {
  if (!impl_->failure.empty()) {
    std::call_once(impl_->logOnce, [this] {
      LogThroughHook("WMI snapshot \"" + impl_->path + "\" cannot be used: " + impl_->failure,
                     LogLevelError);
    });
    return false;
  }
  const auto found = impl_->classes.find(ToLowerAscii(schema.ClassName));
  if (found == impl_->classes.end()) return false;
  instances.insert(instances.end(), found->second.begin(), found->second.end());
  return true;
}

}  // namespace tallyvane::wmi
