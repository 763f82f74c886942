#pragma once
// A text with A to Z as a to z (or the other way), for comparing paths and
// names the way Windows does; every other byte as it is, whatever the locale.

#include <string>

namespace kestrane {

inline std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

inline std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace kestrane
