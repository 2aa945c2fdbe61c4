/*
 * Splits a name into prefix and numeric suffix for the renaming table; alphaPrefixLength decides
 * where the cut falls and the other splitting functions build on its answer.
 */
#include "alpha.h"

namespace Alpha {

std::size_t alphaPrefixLength(std::string_view name) {
  int len = static_cast<int>(name.size());
  int start = len;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') start--;
  int digits = len - start;
  // The test on start comes before substr, so the offset stays positive and a prefix remains:
  // x___12 has start 4 and yields 1, while x___012 stays whole.
  bool hasSuffix = digits > 0 && digits <= maxSuffixLength && start > alphaSeparatorLen &&
                   !(digits >= 2 && name[start] == '0') &&
                   name.substr(static_cast<size_t>(start - alphaSeparatorLen), alphaSeparatorLen) == alphaSeparator;
  return hasSuffix ? static_cast<std::size_t>(start - alphaSeparatorLen) : name.size();
}

SplitName splitNameForAlpha(std::string_view name) {
  std::size_t n = alphaPrefixLength(name);
  // A suffix takes at least four characters, so full length can only mean none.
  if (n == name.size()) return SplitName{std::string(name), "", -1};
  std::string_view d = name.substr(n + alphaSeparatorLen);
  // At most nine digits get here, so stoi cannot overflow a 32-bit int.
  return SplitName{std::string(name.substr(0, n)), alphaSeparator + std::string(d), std::stoi(std::string(d))};
}

std::string getAlphaPrefix(std::string_view name) { return splitNameForAlpha(name).prefix; }

bool debugAlpha(std::string_view) { return false; }

namespace detail {
void suffixOverflow() {
  Errormsg::unimp(
      "Encountered a variable name containing ___ and many digits.  This could cause overflow in the Alpha "
      "renaming module.");
  Errormsg::s();
}
void duplicateSuffix() {
  Errormsg::bug("Alpha.alphaWorker");
  Errormsg::s();
}
}  // namespace detail

}  // namespace Alpha
