// Stage "Clean CPS types": after the conversion no trace of the cps mark may
// reach the C compiler. A function type that is still cps (that of a
// pointer to a cps function, a cast, a field) becomes the run-time
// library's typedef tav_function, and every attribute "cps" left anywhere
// is dropped.
#include "ext/tav/internal.h"

namespace Tav {

using namespace Zop;

namespace {

class cleanCpsTypes : public nopZopVisitor {
 public:
  // The typedef is looked up only at the first replacement, so a file
  // without cps function types left needs none.
  explicit cleanCpsTypes(file* f) : functionType_(findTypedef("tav_function", f)) {}

  visitAction<const typ*> vtype(const typ* t) override {
    if (isa<TFun>(t) && isCpsType(t)) return ChangeTo(functionType_());
    return DoChildren;
  }

  visitAction<attributes> vattr(const attribute* a) override {
    if (a->name == "cps") return ChangeTo(attributes{});
    return DoChildren;
  }

 private:
  std::function<const typ*()> functionType_;
};

}  // namespace

void stageCleanCpsTypes(file* f) {
  cleanCpsTypes c(f);
  visitZopFile(c, f);
}

}  // namespace Tav
