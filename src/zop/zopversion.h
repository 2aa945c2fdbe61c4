#pragma once
// Version numbers of the intermediate-language framework and of the
// translator. The translator's version is what `--version` and the header
// of every output file show.

#include <string_view>

namespace Zopversion {

inline constexpr std::string_view zopVersion = "1.7.3";
inline constexpr int zopMajor = 1;
inline constexpr int zopMinor = 7;
inline constexpr int zopRevision = 3;

inline constexpr std::string_view tavVersion = "0.9.1";
inline constexpr int tavMajor = 0;
inline constexpr int tavMinor = 9;
inline constexpr int tavRevision = 1;

}  // namespace Zopversion
