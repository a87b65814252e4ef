// Assembles bytecode from text, one instruction per line:
//   label:                 a branch target
//   push.e 5  push.i 7  push.l 1e10  push.d 0.5  push.b 1
//   push.s "text"          a string of the code's own table; push.s #3 the package's
//   push.v -1 100001       variable 100001 of instance code -1 (in the immediate)
//   push.v * 100001 []     instance code from the stack, array index on the stack
//   pop.v.i -1 100001      store an int32 (t1 v, t2 the value's type)
//   pop.i.v -1 100001      the other pop form: value on top
//   pop.e.v 4 0            the exchange form: a and b bytes of the immediate
//   add.i.v                two types: the top entry's first, then the entry beneath
//   conv.i.v               from i to v
//   dup.i 1  popz.v  ret.v  exit.i  neg.d  not.b
//   b L  bt L  bf L  pushenv L  popenv L  popenv.leave
//   call.i 100000 2        function id, argument count
//   break 65535            break with that immediate;  word 0x12345678  a raw word
// Type letters: d f i l b v s e, or a number. ';' starts a comment.
#pragma once

#include <memory>
#include <string>

#include "Files/Code/VMBuffer.h"

namespace vmasm {

// Null with *error set when the text does not assemble.
std::unique_ptr<VMWriteBuffer> Assemble(const std::string& text, std::string* error = nullptr);

}  // namespace vmasm
