#pragma once

// What posix_spawn takes, made from strings: the child's environment and its argument list.

#include <string>
#include <utility>
#include <vector>

#include <unistd.h>  // environ

namespace omba::test {

// This process's environment, with `overrides` replacing the variables of the same names.
inline std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool overridden = false;
        for (const auto& added : overrides) overridden = overridden || entry.starts_with(added.first + "=");
        if (!overridden) entries.push_back(entry);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

// The program followed by its arguments.
inline std::vector<std::string> ArgumentList(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> list{program};
    list.insert(list.end(), arguments.begin(), arguments.end());
    return list;
}

// Pointers to the strings, ended by a null pointer; valid while the strings are.
inline std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace omba::test
