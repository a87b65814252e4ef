// The buffer built-ins: typed byte buffers that game code names by their
// index in the buffer handle table, with checks of the argument count, the
// argument kinds and the index before any buffer work.
#include <string>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_BufferAsync.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Services.h"

namespace {

// What one allocation of the buffer layer holds at most.
constexpr int kMaxBufferBytes = 0x7FFFFF00 - 1024;

// The default message of BufferArg; a routine with its own wording passes that instead.
const char* const kBadIndex = "Illegal Buffer Index";

// Kinds: 'n' a number, 's' a text, '*' anything. Reports the first fault
// with the given messages; true when the call may go on.
bool CheckArgs(int32_t argc, const VMValue* args, const char* kinds, const char* countMessage = "Illegal argument count",
               const char* typeMessage = "Illegal argument type") {
    // The length of kinds is the required argument count, so "nn*" demands three. The count is
    // checked first, which lets the loop index kinds and args together without running past
    // either.
    if (argc != static_cast<int32_t>(std::char_traits<char>::length(kinds))) {
        Code_Error_Report(countMessage, 0);
        return false;
    }
    for (int32_t i = 0; i < argc; ++i) {
        // A '*' accepts any kind, undefined included, so a routine that uses it must check that
        // argument itself, as F_BufferWrite does. An unknown letter in kinds accepts nothing.
        bool ok = kinds[i] == '*' || (kinds[i] == 'n' && Arg_IsNumber(args, i)) || (kinds[i] == 's' && Arg_IsString(args, i));
        if (!ok) {
            Code_Error_Report(typeMessage, 0);
            return false;
        }
    }
    return true;
}

// Every number argument is truncated toward zero.
int Int(const VMValue* args, int i) { return Real_TruncToInt32(Arg_Real(args, i)); }

// Turns an argument into a buffer, cutting an index of 2.9 to 2. On a bad index it has already
// reported when it returns null, so callers only need to stop; a second report would show the
// fault twice.
IBuffer* BufferArg(const VMValue* args, int i, const char* message = kBadIndex) {
    IBuffer* b = Buffer_Get(Int(args, i));
    if (b == nullptr) Code_Error_Report(message, 0);
    return b;
}

// The buffer layer reads numbers from a value's real payload.
VMValue RealValue(const VMValue* args, int i) {
    // The copy is a plain real, which owns no storage, so callers keep it on the stack and need
    // not free it.
    VMValue v{};
    Value_SetReal(&v, Arg_Real(args, i));
    return v;
}

void F_BufferCreate(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // The failure result is set before the checks, so every early return leaves a defined value.
    // The other routines here that return something follow the same order.
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "nnn", "buffer_create: Illegal argument count", "buffer_create: Illegal argument type"))
        return;
    int size = Int(args, 0);
    int alignment = Int(args, 2);
    // The upper limit is 2147482368, which is 1279 below the largest int, so adding an alignment
    // of up to 1024 to a size still fits an int.
    if (size < 1 || size > kMaxBufferBytes) {
        Code_Error_Report("buffer_create: Illegal size", 0);
        return;
    }
    if (alignment < 1 || alignment > 1024) {
        Code_Error_Report("buffer_create: Illegal alignment size", 0);
        return;
    }
    // Game code's alignment is taken modulo 512 before it rounds up, so 512
    // and 1024 give 1; the runtime's own callers keep the plain rounding.
    Result_Real(result, Buffer_Create(size, Int(args, 1), alignment % 512));
}

void F_BufferDelete(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!CheckArgs(argc, args, "n")) return;
    int index = Int(args, 0);
    // An index without a buffer is ignored here without a report, so deleting the same buffer
    // twice in a row does no harm.
    if (Buffer_Get(index) != nullptr) Buffer_Delete(index);
}

void F_BufferWrite(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "nn*")) return;
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    int type = Int(args, 1);
    bool text = Arg_IsString(args, 2);
    // Text goes only with the string type and numbers only with the others, so both mismatches are
    // refused. The second half catches what the '*' let through: a value that is neither text nor
    // number.
    if ((type == eBuffer_String) != text || (!text && !Arg_IsNumber(args, 2))) {
        Code_Error_Report("Wrong zqk type for buffer type", 0);
        return;
    }
    // A text goes to the buffer as the original argument; only numbers are repacked as a real
    // first.
    if (text) {
        Result_Real(result, b->Write(type, &args[2]));
        return;
    }
    VMValue v = RealValue(args, 2);
    Result_Real(result, b->Write(type, &v));
}

void F_BufferRead(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CheckArgs(argc, args, "nn")) return;
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    VMValue out{};
    // Starts as a real 0, so a Read that stores nothing still gives the game a number.
    Value_SetReal(&out, 0);
    b->Read(Int(args, 1), &out);
    // The old result is released before it is overwritten. The plain assignment then moves
    // whatever out holds, such as a string, into the result; out must not be freed afterwards or
    // the result would lose its storage.
    Value_Free(result);
    *result = out;
}

void F_BufferPeek(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    if (!CheckArgs(argc, args, "nnn")) return;
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    VMValue out{};
    Value_SetReal(&out, 0);
    // Takes the offset and then the type from the game, and hands over its result by the same move
    // as F_BufferRead.
    b->Peek(Int(args, 1), Int(args, 2), &out);
    Value_Free(result);
    *result = out;
}

void F_BufferPoke(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // The value must be a number here, unlike in F_BufferWrite, so texts are refused by the kind
    // check and the repacking as a real is always possible.
    if (!CheckArgs(argc, args, "nnnn")) return;
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    VMValue v = RealValue(args, 3);
    b->Poke(Int(args, 1), Int(args, 2), &v);
}

void F_BufferSeek(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "nnn")) return;
    // The result is what Seek returns; -1 remains only when the checks or the lookup failed.
    if (IBuffer* b = BufferArg(args, 0)) Result_Real(result, b->Seek(Int(args, 1), Int(args, 2)));
}

void F_BufferTell(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "n")) return;
    if (IBuffer* b = BufferArg(args, 0)) Result_Real(result, b->m_Tell);
}

void F_BufferGetSize(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "n")) return;
    if (IBuffer* b = BufferArg(args, 0)) Result_Real(result, b->m_Size);
}

void F_BufferResize(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!CheckArgs(argc, args, "nn")) return;
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    int size = Int(args, 1);
    // The same size limits as in F_BufferCreate. A refused size leaves the buffer as it was.
    if (size < 1 || size > kMaxBufferBytes) {
        Code_Error_Report("buffer_resize: Illegal size", 0);
        return;
    }
    b->Resize(size);
}

void F_BufferSizeof(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "n")) return;
    // Argument 0 is a buffer type, not an index, so no buffer needs to exist for this call.
    Result_Real(result, Buffer_SizeOf(Int(args, 0)));
}

// The address goes to external calls as a pointer value; game code cannot
// turn it back into memory access.
void F_BufferGetAddress(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Pointer(result, nullptr);
    if (!CheckArgs(argc, args, "n", "buffer_get_address: Illegal argument count",
                   "buffer_get_address: Illegal argument type"))
        return;
    // The pointer refers to the buffer's own storage, not to a copy, so it holds only as long as
    // the buffer keeps that allocation.
    if (IBuffer* b = BufferArg(args, 0, "buffer_get_address: Illegal Buffer Index")) Result_Pointer(result, b->m_pData);
}

void F_BufferCopy(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!CheckArgs(argc, args, "nnnnn")) return;
    IBuffer* source = Buffer_Get(Int(args, 0));
    IBuffer* destination = Buffer_Get(Int(args, 3));
    // Both lookups are done without BufferArg so that one test and one message cover either index
    // being bad.
    if (source == nullptr || destination == nullptr) {
        Code_Error_Report("Illegal Source Buffer Index", 0);
        return;
    }
    // Compared as objects after the lookup, so indices that differ only in their fraction, such as
    // 1 and 1.5, also count as the same buffer.
    if (source == destination) {
        Code_Error_Report("Source and Destination buffers can't be the same", 0);
        return;
    }
    // The game's order is source, source offset, size, destination, destination offset.
    source->CopyTo(Int(args, 1), Int(args, 2), destination, Int(args, 4));
}

void F_BufferFill(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!CheckArgs(argc, args, "nnnnn")) return;
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    VMValue v = RealValue(args, 3);
    // The game gives offset, type, value and size, while Fill wants the size before the type,
    // hence the order 1, 4, 2.
    b->Fill(Int(args, 1), Int(args, 4), Int(args, 2), &v, 0, true);
}

void F_BufferMd5(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_String(result, "");
    if (!CheckArgs(argc, args, "nnn")) return;
    // The hash text replaces the empty one set above, so an empty result tells the game that a
    // check failed.
    if (IBuffer* b = BufferArg(args, 0)) b->MD5(result, Int(args, 1), Int(args, 2));
}

void F_BufferSha1(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_String(result, "");
    if (!CheckArgs(argc, args, "nnn")) return;
    IBuffer* b = BufferArg(args, 0);
    // An empty buffer is not hashed and keeps the empty text as its result.
    if (b != nullptr && b->m_Size > 0) b->SHA1(result, Int(args, 1), Int(args, 2));
}

void F_BufferBase64Encode(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "nnn")) return;
    if (IBuffer* b = BufferArg(args, 0)) {
        // The result is the number -1 when the checks or the lookup fail, and a text from here on,
        // so the game can tell a refused call from an empty encoding.
        Result_String(result, "");
        b->Base64Encode(result, Int(args, 1), Int(args, 2));
    }
}

void F_BufferBase64Decode(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "s")) return;
    // Starts with no bytes and grows as the data arrives. This goes straight to Buffer_Create, so
    // the minimum size of 1 that F_BufferCreate demands does not apply.
    int index = Buffer_Create(0, eBuffer_Grow, 1);
    if (!Buffer_Get(index)->Base64Decode(Arg_Text(args, 0), 0, -1)) {
        // The new buffer has not been given to the game yet, so it must be deleted here or its
        // index would stay taken for good.
        Buffer_Delete(index);
        Code_Error_Report("Cannot load buffer file", 0);
        return;
    }
    // The position is put back to the start so that the game's first read begins with the decoded
    // data.
    Buffer_Get(index)->m_Tell = 0;
    Result_Real(result, index);
}

void F_BufferBase64DecodeExt(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!CheckArgs(argc, args, "nsn")) return;
    // Decodes into an existing buffer at the offset in argument 2. No new index is made, and the
    // result of the decoding is not passed on.
    if (IBuffer* b = BufferArg(args, 0)) b->Base64Decode(Arg_Text(args, 1), Int(args, 2), -1);
}

// Saving reports nothing: the result stays 0 whether or not the write
// succeeded (a refused name is logged by the save-area mapping).
void F_BufferSave(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!CheckArgs(argc, args, "ns")) return;
    // Offset 0 and size -1 are fixed here; F_BufferSaveExt passes the game's own values in the
    // same places.
    if (IBuffer* b = BufferArg(args, 0)) b->Save(Arg_Text(args, 1), 0, -1);
}

void F_BufferSaveExt(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!CheckArgs(argc, args, "nsnn")) return;
    if (IBuffer* b = BufferArg(args, 0)) b->Save(Arg_Text(args, 1), Int(args, 2), Int(args, 3));
}

void F_BufferLoad(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (!CheckArgs(argc, args, "s")) return;
    int index = Buffer_Create(0, eBuffer_Grow, 1);
    // Works like F_BufferBase64Decode with a file as the source: a failed load deletes the new
    // buffer again and leaves -1 as the result.
    if (!Buffer_Get(index)->Load(Arg_Text(args, 0), 0, -1, 0)) {
        Buffer_Delete(index);
        Code_Error_Report("Cannot load buffer file", 0);
        return;
    }
    Buffer_Get(index)->m_Tell = 0;
    Result_Real(result, index);
}

// A file that cannot be read reports nothing and leaves the buffer as it was:
// only the loading into a new buffer says so.
void F_BufferLoadExt(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!CheckArgs(argc, args, "nsn")) return;
    // Argument 2 takes the place of the last 0 in F_BufferLoad, the position in the buffer where
    // the file's data goes.
    if (IBuffer* b = BufferArg(args, 0)) b->Load(Arg_Text(args, 1), 0, -1, Int(args, 2));
}

void F_BufferGetSurface(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Code_Error_Report("Error in buffer_get_surface(): Not yet implemented.", 0);
    Result_Real(result, -1);
}

void F_BufferSetSurface(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Code_Error_Report("Error in buffer_set_surface(): Not yet implemented.", 0);
    Result_Real(result, -1);
}

}  // namespace

// The number in each entry is the argument count and must agree with the length of the kinds text
// that the routine gives to CheckArgs; changing one without the other makes correct calls fail.
void InitBufferFunctions() {
    Code_Function_Register("buffer_create", F_BufferCreate, 3);
    Code_Function_Register("buffer_delete", F_BufferDelete, 1);
    Code_Function_Register("buffer_write", F_BufferWrite, 3);
    Code_Function_Register("buffer_read", F_BufferRead, 2);
    Code_Function_Register("buffer_peek", F_BufferPeek, 3);
    Code_Function_Register("buffer_poke", F_BufferPoke, 4);
    Code_Function_Register("buffer_seek", F_BufferSeek, 3);
    Code_Function_Register("buffer_tell", F_BufferTell, 1);
    Code_Function_Register("buffer_get_size", F_BufferGetSize, 1);
    Code_Function_Register("buffer_resize", F_BufferResize, 2);
    Code_Function_Register("buffer_sizeof", F_BufferSizeof, 1);
    Code_Function_Register("buffer_get_address", F_BufferGetAddress, 1);
    Code_Function_Register("buffer_copy", F_BufferCopy, 5);
    Code_Function_Register("buffer_fill", F_BufferFill, 5);
    Code_Function_Register("buffer_md5", F_BufferMd5, 3);
    Code_Function_Register("buffer_sha1", F_BufferSha1, 3);
    Code_Function_Register("buffer_base64_encode", F_BufferBase64Encode, 3);
    Code_Function_Register("buffer_base64_decode", F_BufferBase64Decode, 1);
    Code_Function_Register("buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3);
    Code_Function_Register("buffer_save", F_BufferSave, 2);
    Code_Function_Register("buffer_save_ext", F_BufferSaveExt, 4);
    Code_Function_Register("buffer_load", F_BufferLoad, 1);
    Code_Function_Register("buffer_load_ext", F_BufferLoadExt, 3);
    Code_Function_Register("buffer_get_surface", F_BufferGetSurface, 5);
    Code_Function_Register("buffer_set_surface", F_BufferSetSurface, 5);
    // The asynchronous routines live in their own module but are registered from here, so one call
    // sets up the whole buffer family.
    InitBufferAsyncFunctions();
}
