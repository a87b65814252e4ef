#include "PackageCompiler.h"

namespace packwriter {

Compiler DefaultCompiler() { return {}; }

}  // namespace packwriter
