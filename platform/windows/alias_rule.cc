// When a name reaches another file through its 8.3 alias.

#include "platform/windows/alias_rule.h"

namespace dbfshort::windows_layer {

bool ReachedThroughAlias(const std::wstring& name,
                         const std::wstring& long_name,
                         const std::wstring& alias) {
  return !alias.empty() && alias == name && long_name != name;
}

}  // namespace dbfshort::windows_layer
