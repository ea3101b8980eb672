// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/args.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace quern::cli {

namespace {
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}
}  // namespace

std::optional<std::string> Args::value(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::optional<long long> IntOption(const Args& args, const std::string& name, long long min, long long max) {
  const auto text = args.value(name);
  if (!text) return std::nullopt;
  long long v = 0;
  const char* end = text->data() + text->size();
  const auto [at, ec] = std::from_chars(text->data(), end, v);
  if (ec != std::errc() || at != end || v < min || v > max)
    throw UsageError(fmt::format("--{} takes a whole number from {} to {}, not '{}'", name, min, max, *text));
  return v;
}

const OptionSpec& CommonOptions() {
  static const OptionSpec spec{{"home", "ini"}, {"help", "version", "verbose"}};
  return spec;
}

Args ParseArgs(const std::vector<std::string>& argv, const OptionSpec& spec) {
  Args args;
  const auto& common = CommonOptions();
  bool onlyPositional = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (onlyPositional || a.size() < 3 || a.rfind("--", 0) != 0) {
      if (a == "--") { onlyPositional = true; continue; }
      args.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    std::optional<std::string> inline_value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (contains(spec.valueOptions, name) || contains(common.valueOptions, name)) {
      if (inline_value) {
        args.options[name] = *inline_value;
      } else {
        if (i + 1 >= argv.size()) throw UsageError("option --" + name + " needs a value");
        args.options[name] = argv[++i];
      }
    } else if (contains(spec.flags, name) || contains(common.flags, name)) {
      args.options[name] = inline_value.value_or("");
    } else {
      throw UsageError("unknown option --" + name);
    }
  }
  return args;
}

}  // namespace quern::cli
