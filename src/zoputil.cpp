#include "zoputil.h"

namespace Zoputil {

Options opts;

void init() { opts = {}; }

}  // namespace Zoputil
